#pragma once

#include <chrono>
#include <thread>

namespace quirevane::test_support {

// Polls `condition` every 50 ms until it holds or `timeout` has passed; true when it held.
template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace quirevane::test_support
