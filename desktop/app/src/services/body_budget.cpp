#include "services/body_budget.hpp"

namespace quirevane::services {

BodyBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(other.budget_), bytes_(other.bytes_) {
    other.budget_ = nullptr;
}

BodyBudget::Reservation::~Reservation() {
    if (budget_) budget_->give_back(bytes_);
}

std::optional<BodyBudget::Reservation> BodyBudget::reserve(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (bytes > free_) return std::nullopt;
    free_ -= bytes;
    return Reservation(*this, bytes);
}

void BodyBudget::give_back(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    free_ += bytes;
}

}  // namespace quirevane::services
