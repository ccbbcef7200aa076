/*
 * Gathers console output in memory so that a test can read it, count equal lines or wait for them.
 * Lines enter through the callback that the console hands out, and one mutex guards the list for
 * writers and readers alike.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "services/bridge_intake.hpp"

namespace quirevane::services::testing {

// Collects console lines; any thread may write.
class RecordingConsole {
public:
    // The callback keeps a pointer to this console, which must therefore outlive it.
    ConsoleWriter writer() {
        return [this](std::string_view line) {
            {
                std::lock_guard lock(mutex_);
                lines_.emplace_back(line);
            }
            // Notifies after the lock is released, so a woken waiter can take it at once.
            changed_.notify_all();
        };
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    std::size_t count(std::string_view line) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
    }

    bool wait_for_count(std::string_view line, std::size_t count, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        // Returns true at once if enough lines are already there, and false if the timeout passes
        // first.
        return changed_.wait_for(lock, timeout, [&] {
            return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line)) >= count;
        });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
};

}  // namespace quirevane::services::testing
