/*
 * Judges how far transfers lag behind a minimum pace and picks which of them to cut so that a
 * request gets the room it lacks. It works on snapshots alone and changes nothing itself; the
 * caller does the cutting.
 */
#include "services/transfer_pace.hpp"

#include <algorithm>
#include <array>

namespace quirevane::services {
namespace {

// Puts the kinds of room in one fixed order, so that two HeldRoom values can be compared kind by
// kind.
std::array<std::size_t, 5> amounts(const HeldRoom& room) {
    return {room.connections, room.intake_slots, room.small_body_bytes, room.shared_body_bytes,
            room.large_bodies};
}

// Whether `held` gives some of what is still lacking.
bool frees_some_of(const HeldRoom& held, const HeldRoom& lacking) {
    const auto given = amounts(held);
    const auto wanted = amounts(lacking);
    for (std::size_t i = 0; i < given.size(); ++i)
        if (given[i] > 0 && wanted[i] > 0) return true;
    return false;
}

HeldRoom still_lacking(const HeldRoom& lacking, const HeldRoom& freed) {
    const auto less = [](std::size_t wanted, std::size_t given) {
        // Stops at zero, because the unsigned difference would wrap round when more is freed than
        // was wanted.
        return wanted > given ? wanted - given : 0;
    };
    return {less(lacking.connections, freed.connections), less(lacking.intake_slots, freed.intake_slots),
            less(lacking.small_body_bytes, freed.small_body_bytes),
            less(lacking.shared_body_bytes, freed.shared_body_bytes),
            less(lacking.large_bodies, freed.large_bodies)};
}

}  // namespace

std::chrono::microseconds lag_behind(const TransferProgress& transfer, const LoopbackPace& pace) {
    // The smallest possible lag keeps every transfer in time and also avoids a division by zero
    // below.
    if (pace.bytes_per_second == 0) return std::chrono::microseconds::min();
    // At 1,048,576 bytes per second, 524,288 bytes need 500,000 µs; if they took 800,000 µs, the
    // lag is 300,000 µs.
    const auto needed = std::chrono::microseconds(
        static_cast<std::chrono::microseconds::rep>(transfer.bytes * 1'000'000 / pace.bytes_per_second));
    return transfer.elapsed - needed;
}

std::vector<std::size_t> pick_transfers_to_cut(std::span<const TransferProgress> transfers,
                                               const HeldRoom& lacking, const LoopbackPace& pace) {
    if (lacking == HeldRoom{}) return {};
    struct Behind {
        std::size_t index;
        bool slow_head;
        std::chrono::microseconds lag;
    };
    std::vector<Behind> behind;
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        const auto lag = lag_behind(transfers[i], pace);
        if (lag <= std::chrono::microseconds(0) || !frees_some_of(transfers[i].held, lacking)) continue;
        behind.push_back(
            {i, transfers[i].stage == TransferProgress::Stage::Head && lag >= pace.slow_head, lag});
    }
    // The sort is stable, so transfers with equal lag keep their order in the input.
    std::stable_sort(behind.begin(), behind.end(), [](const Behind& a, const Behind& b) {
        if (a.slow_head != b.slow_head) return a.slow_head;
        return a.lag > b.lag;
    });
    std::vector<std::size_t> chosen;
    HeldRoom remaining = lacking;
    for (const Behind& candidate : behind) {
        const HeldRoom& held = transfers[candidate.index].held;
        // Room freed by earlier picks may already cover what this one holds, and then it is
        // spared.
        if (!frees_some_of(held, remaining)) continue;
        chosen.push_back(candidate.index);
        remaining = still_lacking(remaining, held);
        if (remaining == HeldRoom{}) return chosen;
    }
    // Even all the candidates together leave something lacking, so the partial choice is dropped
    // and no transfer is cut in vain.
    return {};
}

}  // namespace quirevane::services
