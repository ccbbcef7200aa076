/*
 * Keeps two counters of free bytes, small and shared, under one mutex. reserve() and lacking()
 * both ask pool_for(), so they agree on what fits, and a share's destructor returns its bytes to
 * the counter they came from. The budget must outlive its shares.
 */
#include "services/body_budget.hpp"

namespace quirevane::services {

BodyBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(other.budget_), bytes_(other.bytes_), pool_(other.pool_), large_(other.large_) {
    // Without this, reserve() would deadlock: the temporary it moves into the optional ends while
    // the mutex is still held, and its destructor would lock it again.
    other.budget_ = nullptr;
}

BodyBudget::Reservation::~Reservation() {
    if (budget_) budget_->give_back(*this);
}

HeldRoom BodyBudget::Reservation::held() const {
    if (pool_ == Pool::Small) return {.small_body_bytes = bytes_};
    return {.shared_body_bytes = bytes_, .large_bodies = large_ ? 1U : 0U};
}

std::optional<BodyBudget::Reservation::Pool> BodyBudget::pool_for(std::size_t bytes) const {
    using Pool = Reservation::Pool;
    if (bytes <= room_.small_body_bytes) {
        if (bytes <= small_free_) return Pool::Small;
        if (bytes <= shared_free_) return Pool::Shared;
        return std::nullopt;
    }
    if (large_bodies_ >= room_.max_large_bodies || bytes > shared_free_) return std::nullopt;
    return Pool::Shared;
}

std::optional<BodyBudget::Reservation> BodyBudget::reserve(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const auto pool = pool_for(bytes);
    if (!pool) return std::nullopt;
    (*pool == Reservation::Pool::Small ? small_free_ : shared_free_) -= bytes;
    // Judged by size, not by pool: a small body that spills into the shared room takes no large
    // slot.
    const bool large = bytes > room_.small_body_bytes;
    if (large) ++large_bodies_;
    return Reservation(*this, bytes, *pool, large);
}

std::vector<HeldRoom> BodyBudget::lacking(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (pool_for(bytes)) return {};
    const auto short_of = [](std::size_t wanted, std::size_t free) {
        return wanted > free ? wanted - free : 0;
    };
    // A small body may take from either room, its own first.
    if (bytes <= room_.small_body_bytes)
        return {{.small_body_bytes = short_of(bytes, small_free_)},
                {.shared_body_bytes = short_of(bytes, shared_free_)}};
    // With 10 shared bytes free and 64 of 64 slots taken, a large body of 30 lacks 20 bytes and 64
    // - 64 + 1 = 1 slot.
    return {{.shared_body_bytes = short_of(bytes, shared_free_),
             .large_bodies =
                 large_bodies_ >= room_.max_large_bodies ? large_bodies_ - room_.max_large_bodies + 1 : 0}};
}

void BodyBudget::give_back(const Reservation& reservation) {
    std::lock_guard lock(mutex_);
    (reservation.pool_ == Reservation::Pool::Small ? small_free_ : shared_free_) += reservation.bytes_;
    if (reservation.large_) --large_bodies_;
}

}  // namespace quirevane::services
