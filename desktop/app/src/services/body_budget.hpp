#pragma once

#include <cstddef>
#include <mutex>
#include <optional>

namespace quirevane::services {

// The room that the bodies of the requests being served may take in memory together. A request
// reserves its share before any of its body is read and gives it back when it has been served.
class BodyBudget {
public:
    explicit BodyBudget(std::size_t bytes) : free_(bytes) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // A share of the budget, given back when it ends.
    class Reservation {
    public:
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&&) = delete;
        ~Reservation();

    private:
        friend class BodyBudget;
        Reservation(BodyBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}

        BodyBudget* budget_;
        std::size_t bytes_;
    };

    // Room for `bytes`, or none when the bodies in flight leave too little.
    std::optional<Reservation> reserve(std::size_t bytes);

private:
    void give_back(std::size_t bytes);

    std::mutex mutex_;
    std::size_t free_;
};

}  // namespace quirevane::services
