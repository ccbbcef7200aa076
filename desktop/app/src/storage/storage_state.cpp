/*
 * Lends the file store out under a mutex, and refuses later callers once a guard has been
 * destroyed by an exception thrown during its life.
 */
#include "storage/storage_state.hpp"

namespace quirevane::storage {

StorageManagerState::Guard::~Guard() {
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_on_entry_) state_->poisoned_ = true;
}

std::expected<StorageManagerState::Guard, std::string> StorageManagerState::lock() {
    std::unique_lock lock(mutex_);
    if (poisoned_) return std::unexpected("poisoned lock: another task failed inside");
    return Guard(*this, std::move(lock));
}

}  // namespace quirevane::storage
