#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "services/transfer_pace.hpp"

namespace quirevane::services {

// How the room for bodies in memory is shared: large bodies take from `shared_bytes`, at most
// `max_large_bodies` of them at once; a small body (at most `small_body_bytes`) takes from its own
// `small_bytes` first and from the shared room when that is used up, so that large bodies, however
// many, never leave small ones without room.
struct BodyRoom {
    std::size_t shared_bytes;
    std::size_t small_bytes;
    std::size_t small_body_bytes;
    std::size_t max_large_bodies;
};

// The room that the bodies of the requests being served may take in memory together. A request
// reserves its share before any of its body is read and gives it back when it has been served.
class BodyBudget {
public:
    explicit BodyBudget(BodyRoom room)
        : room_(room), shared_free_(room.shared_bytes), small_free_(room.small_bytes) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // A share of the budget, given back when it ends.
    class Reservation {
    public:
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&&) = delete;
        ~Reservation();

        // The room this share holds.
        HeldRoom held() const;

    private:
        friend class BodyBudget;
        enum class Pool { Shared, Small };
        Reservation(BodyBudget& budget, std::size_t bytes, Pool pool, bool large)
            : budget_(&budget), bytes_(bytes), pool_(pool), large_(large) {}

        BodyBudget* budget_;
        std::size_t bytes_;
        Pool pool_;
        bool large_;
    };

    // Room for `bytes`, or none when the bodies in flight leave too little.
    std::optional<Reservation> reserve(std::size_t bytes);
    // What must be freed for reserve(bytes) to find room: each entry is enough by itself, the
    // first the one to try first. Empty when it finds room now.
    std::vector<HeldRoom> lacking(std::size_t bytes);

private:
    std::optional<Reservation::Pool> pool_for(std::size_t bytes) const;
    void give_back(const Reservation& reservation);

    const BodyRoom room_;
    std::mutex mutex_;
    std::size_t shared_free_;
    std::size_t small_free_;
    std::size_t large_bodies_ = 0;
};

}  // namespace quirevane::services
