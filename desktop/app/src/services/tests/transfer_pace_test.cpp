// Whom the bridge cuts to make way: transfers behind a loopback pace, slow heads first, then the
// rest furthest behind first, only as many as free what a request lacks, and none while it lacks
// nothing or those behind cannot free it.
#include "services/transfer_pace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quirevane::services {
namespace {

using namespace std::chrono_literals;
using Stage = TransferProgress::Stage;
using std::chrono::microseconds;

constexpr std::size_t kMiB = 1'048'576;
const LoopbackPace kPace{};

TransferProgress head(microseconds elapsed, std::size_t bytes) {
    return {.stage = Stage::Head, .elapsed = elapsed, .bytes = bytes, .held = {.connections = 1}};
}

// A body that holds a connection, an intake slot and room in one of the pools.
TransferProgress body(microseconds elapsed, std::size_t bytes, std::size_t room, bool small = true) {
    HeldRoom held{.connections = 1, .intake_slots = 1};
    if (small) {
        held.small_body_bytes = room;
    } else {
        held.shared_body_bytes = room;
        held.large_bodies = 1;
    }
    return {.stage = Stage::Body, .elapsed = elapsed, .bytes = bytes, .held = held};
}

// Bytes sent in `elapsed` at `bytes_per_second`.
std::size_t sent_at(std::size_t bytes_per_second, microseconds elapsed) {
    return static_cast<std::size_t>(bytes_per_second * static_cast<double>(elapsed.count()) / 1e6);
}

TEST(PickTransfersToCut, NamedShapes) {
    struct Case {
        std::string name;
        std::vector<TransferProgress> transfers;
        HeldRoom lacking;
        std::vector<std::size_t> expected;
        LoopbackPace pace = kPace;
    };
    // Two large uploads holding the shared room, then 32 small ones of 2 MiB at 17.5 KiB/s holding
    // the small room, the one at index 7 the furthest behind.
    std::vector<TransferProgress> small_room_full{body(60s, 50 * kMiB, 200 * kMiB, false),
                                                  body(60s, 50 * kMiB, 200 * kMiB, false)};
    for (int i = 0; i < 32; ++i) {
        const microseconds elapsed = 30s + microseconds(i == 5 ? 40s : 1s * i);
        small_room_full.push_back(body(elapsed, sent_at(17'920, elapsed), 2 * kMiB));
    }
    // 128 small bodies stalled after 100 bytes, the later begun the nearer.
    std::vector<TransferProgress> intake_full;
    for (int i = 0; i < 128; ++i) intake_full.push_back(body(microseconds(1s) * (128 - i), 100, 1000));
    // 512 heads at a byte a second, and a body far more behind than any.
    std::vector<TransferProgress> connections_full{body(600s, 10, 1000)};
    for (int i = 0; i < 512; ++i) connections_full.push_back(head(microseconds(1s) * (i % 9 + 1), i % 9 + 1));

    const std::vector<Case> cases = {
        {"nothing lacking: none is cut", small_room_full, {}, {}},
        {"the small room full: the small body furthest behind",
         small_room_full,
         {.small_body_bytes = 30},
         {7}},
        {"the shared room full: the large body furthest behind",
         {body(10s, 1 * kMiB, 200 * kMiB, false), body(20s, 1 * kMiB, 200 * kMiB, false)},
         {.shared_body_bytes = 100 * kMiB},
         {1}},
        {"more than one is lacking: as many as it takes, furthest behind first",
         {body(10s, 1 * kMiB, 200 * kMiB, false), body(20s, 1 * kMiB, 200 * kMiB, false),
          body(5s, 1 * kMiB, 200 * kMiB, false)},
         {.shared_body_bytes = 300 * kMiB},
         {1, 0}},
        {"every intake slot taken: the body begun first", intake_full, {.intake_slots = 1}, {0}},
        {"every connection taken: a slow head before the body further behind",
         connections_full,
         {.connections = 1},
         {9}},
        {"a head still on its way counts with the bodies",
         {head(50ms, 0), body(5s, 1000, 1000)},
         {.connections = 1},
         {1}},
        {"transfers at loopback speed are never cut",
         {head(100us, 500), body(100ms, 200 * kMiB, 2 * kMiB), body(2s, 150 * kMiB, 200 * kMiB, false)},
         {.connections = 1},
         {}},
        {"those behind cannot free it all: none is cut",
         {head(5s, 3), head(100us, 500)},
         {.connections = 2},
         {}},
        {"one that frees nothing lacking is passed over",
         {body(90s, 10, 200 * kMiB, false), body(30s, 10, 2 * kMiB)},
         {.small_body_bytes = 1000},
         {1}},
        {"without a pace none is behind",
         {head(5s, 3), body(90s, 10, 2 * kMiB)},
         {.connections = 1},
         {},
         {.bytes_per_second = 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pick_transfers_to_cut(c.transfers, c.lacking, c.pace), c.expected);
    }
}

HeldRoom freed_by(const std::vector<TransferProgress>& transfers, const std::vector<std::size_t>& chosen) {
    HeldRoom freed;
    for (const std::size_t i : chosen) {
        const HeldRoom& held = transfers[i].held;
        freed.connections += held.connections;
        freed.intake_slots += held.intake_slots;
        freed.small_body_bytes += held.small_body_bytes;
        freed.shared_body_bytes += held.shared_body_bytes;
        freed.large_bodies += held.large_bodies;
    }
    return freed;
}

bool covers(const HeldRoom& freed, const HeldRoom& lacking) {
    return freed.connections >= lacking.connections && freed.intake_slots >= lacking.intake_slots &&
           freed.small_body_bytes >= lacking.small_body_bytes &&
           freed.shared_body_bytes >= lacking.shared_body_bytes && freed.large_bodies >= lacking.large_bodies;
}

// Shapes of up to 600 transfers drawn at random (a fixed seed): heads and bodies that keep up
// with loopback, come at 17.5 KiB/s, drip or stall, against each kind of lack.
TEST(PickTransfersToCut, GeneratedShapes) {
    std::mt19937 random(20261216);
    const std::vector<HeldRoom> lacks = {{.connections = 1},
                                         {.connections = 3},
                                         {.intake_slots = 1},
                                         {.small_body_bytes = 30},
                                         {.small_body_bytes = 3 * kMiB},
                                         {.shared_body_bytes = 100 * kMiB},
                                         {.shared_body_bytes = 250 * kMiB, .large_bodies = 1}};
    const std::vector<std::size_t> paces = {0, 1, 17'920, 64 * kMiB, 1'000 * kMiB};
    const std::vector<std::size_t> sizes = {0, 1, 2, 8, 128, 600};
    int shapes = 0;
    int with_cuts = 0;
    for (const std::size_t size : sizes) {
        for (const HeldRoom& lacking : lacks) {
            for (int draw = 0; draw < 20; ++draw, ++shapes) {
                std::vector<TransferProgress> transfers;
                for (std::size_t i = 0; i < size; ++i) {
                    const microseconds elapsed(std::uniform_int_distribution<long>(0, 120'000'000)(random));
                    const std::size_t rate = paces[random() % paces.size()];
                    const bool is_head = random() % 3 == 0;
                    const std::size_t bytes = sent_at(rate, elapsed);
                    transfers.push_back(
                        is_head ? head(elapsed, std::min<std::size_t>(bytes, 65'536))
                                : body(elapsed, bytes, (random() % 2 ? 2 : 200) * kMiB, random() % 2 == 0));
                }
                SCOPED_TRACE(testing::Message() << size << " transfers, draw " << draw);
                const auto chosen = pick_transfers_to_cut(transfers, lacking, kPace);
                const auto lag = [&](std::size_t i) { return lag_behind(transfers[i], kPace); };
                const auto slow_head = [&](std::size_t i) {
                    return transfers[i].stage == Stage::Head && lag(i) >= kPace.slow_head;
                };
                std::vector<std::size_t> behind;
                for (std::size_t i = 0; i < size; ++i)
                    if (lag(i) > 0us) behind.push_back(i);
                if (chosen.empty()) {
                    // None is cut only when even all of those behind would not free enough.
                    EXPECT_FALSE(covers(freed_by(transfers, behind), lacking));
                    continue;
                }
                ++with_cuts;
                EXPECT_TRUE(covers(freed_by(transfers, chosen), lacking));
                // Only as many as it takes: without the last one it would not be enough.
                EXPECT_FALSE(covers(freed_by(transfers, {chosen.begin(), chosen.end() - 1}), lacking));
                for (std::size_t k = 0; k < chosen.size(); ++k) {
                    EXPECT_GT(lag(chosen[k]), 0us) << "one that keeps up was cut";
                    if (k == 0) continue;
                    // Slow heads first, then the rest, each group furthest behind first.
                    const std::size_t a = chosen[k - 1];
                    const std::size_t b = chosen[k];
                    EXPECT_TRUE(slow_head(a) > slow_head(b) ||
                                (slow_head(a) == slow_head(b) && lag(a) >= lag(b)));
                }
                // No transfer passed over would have freed what the first one did, ranking before it.
                for (const std::size_t i : behind) {
                    if (std::find(chosen.begin(), chosen.end(), i) != chosen.end()) continue;
                    if (!covers(freed_by(transfers, {i}), freed_by(transfers, {chosen[0]}))) continue;
                    const std::size_t first = chosen[0];
                    EXPECT_FALSE(slow_head(i) > slow_head(first) ||
                                 (slow_head(i) == slow_head(first) && lag(i) > lag(first)))
                        << "transfer " << i << " ranks before the first one cut";
                }
            }
        }
    }
    // The draws reach both outcomes.
    EXPECT_GT(with_cuts, shapes / 4);
    EXPECT_LT(with_cuts, shapes);
}

}  // namespace
}  // namespace quirevane::services
