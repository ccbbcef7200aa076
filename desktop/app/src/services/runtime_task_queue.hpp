#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "infrastructure/runtime.hpp"

namespace quirevane::services {

// The HTTP server's task queue: each connection runs as a blocking task of the run time, whose
// pool grows whenever every thread is busy. Requests that wait for the window therefore never hold
// up /health, however many of them wait. shutdown() waits for the running connections to end.
class RuntimeTaskQueue final : public httplib::TaskQueue {
public:
    explicit RuntimeTaskQueue(infrastructure::Runtime& runtime) : runtime_(runtime) {}

    void enqueue(std::function<void()> task) override;
    void shutdown() override;

private:
    infrastructure::Runtime& runtime_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::size_t running_ = 0;
};

}  // namespace quirevane::services
