/*
 * Keeps one process-wide count of reserved bytes behind a mutex; reserving blocks on a condition
 * variable, and destroying a reservation subtracts its share and wakes the waiters.
 */
#include "engine/pictures/decode_budget.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace converter_core {
namespace {

struct Budget {
    std::mutex lock;
    std::condition_variable released;
    std::uint64_t reserved = 0;
};

Budget& budget() {
    static Budget shared;
    return shared;
}

}  // namespace

DecodeReservation DecodeReservation::reserve(std::uint64_t bytes) {
    Budget& shared = budget();
    std::unique_lock lock(shared.lock);
    // Without the test for zero, a share above the budget would wait forever.
    shared.released.wait(
        lock, [&] { return shared.reserved == 0 || shared.reserved + bytes <= decoded_bytes_budget; });
    shared.reserved += bytes;
    return DecodeReservation(bytes);
}

// The emptied source holds zero, so its destructor gives nothing back.
DecodeReservation::DecodeReservation(DecodeReservation&& other) noexcept
    : bytes_(std::exchange(other.bytes_, 0)) {}

DecodeReservation::~DecodeReservation() {
    if (bytes_ == 0) return;
    Budget& shared = budget();
    {
        std::scoped_lock lock(shared.lock);
        shared.reserved -= bytes_;
    }
    // Waiters want different amounts, so all of them recheck.
    shared.released.notify_all();
}

std::uint64_t reserved_decoded_bytes() {
    std::scoped_lock lock(budget().lock);
    return budget().reserved;
}

}  // namespace converter_core
