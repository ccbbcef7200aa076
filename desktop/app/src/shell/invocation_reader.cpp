/*
 * Runs posted work on a private thread: post appends under the mutex and wakes run, which takes
 * one item at a time from the front.
 */
#include "shell/invocation_reader.hpp"

#include <utility>

namespace quirevane::shell {

InvocationReader::InvocationReader() : thread_([this] { run(); }) {}

InvocationReader::~InvocationReader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void InvocationReader::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void InvocationReader::run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Called with the mutex released, so post can queue more meanwhile, even from inside the
        // running work.
        work();
    }
}

}  // namespace quirevane::shell
