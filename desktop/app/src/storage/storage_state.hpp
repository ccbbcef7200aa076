#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string>

#include "storage/storage.hpp"

namespace quirevane::storage {

// The managed file store: the manager behind one lock that a command holds around a single
// store operation (and, after converting a file-store URL draft, across its deletion and the
// reveal of the book). A holder that leaves by an exception marks the lock broken for good.
class StorageManagerState {
public:
    class Guard {
    public:
        Guard(Guard&&) noexcept = default;
        ~Guard();

        const StorageManager& operator*() const { return state_->manager_; }
        const StorageManager* operator->() const { return &state_->manager_; }

    private:
        friend class StorageManagerState;
        Guard(StorageManagerState& state, std::unique_lock<std::mutex> lock)
            : state_(&state), lock_(std::move(lock)), exceptions_on_entry_(std::uncaught_exceptions()) {}

        StorageManagerState* state_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_on_entry_;
    };

    explicit StorageManagerState(StorageManager manager) : manager_(std::move(manager)) {}

    // Blocks until the lock is free. Fails with "poisoned lock: another task failed inside" once broken.
    std::expected<Guard, std::string> lock();

private:
    StorageManager manager_;
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
};

}  // namespace quirevane::storage
