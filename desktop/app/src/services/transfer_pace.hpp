#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <vector>

namespace quirevane::services {

// What a transfer holds of the bridge's bounded room, or what a request lacks of it.
struct HeldRoom {
    std::size_t connections = 0;
    std::size_t intake_slots = 0;
    std::size_t small_body_bytes = 0;  // of the room kept for small bodies
    std::size_t shared_body_bytes = 0;
    std::size_t large_bodies = 0;

    bool operator==(const HeldRoom&) const = default;
};

// How far one transfer from a client has come: its request head, or the body after it.
struct TransferProgress {
    enum class Stage { Head, Body };
    Stage stage = Stage::Head;
    std::chrono::microseconds elapsed{0};  // since the stage began
    std::size_t bytes = 0;                 // received in the stage
    HeldRoom held;
};

// The pace transfers are judged by. Loopback carries megabytes a millisecond: a client that sends
// slower than this on it holds its room back from others.
struct LoopbackPace {
    std::size_t bytes_per_second = 1'048'576;  // 0: no transfer is ever behind
    // A head this far behind is a slow one, cut before any body; one less far behind (a client
    // whose head is still on its way) counts with the bodies.
    std::chrono::microseconds slow_head{100'000};
};

// The time a transfer has taken beyond what its bytes need at the pace; none or less keeps up.
std::chrono::microseconds lag_behind(const TransferProgress& transfer, const LoopbackPace& pace);

// Whom to cut so that `lacking` is freed. Of the transfers behind the pace, slow heads come first,
// then the others, each group furthest behind first; in that order each one that frees something
// still lacking is taken, until all of it is freed. Empty when the transfers behind cannot free
// it all (none is cut then) or nothing is lacking. Indices into `transfers`, in the order taken.
std::vector<std::size_t> pick_transfers_to_cut(std::span<const TransferProgress> transfers,
                                               const HeldRoom& lacking, const LoopbackPace& pace);

}  // namespace quirevane::services
