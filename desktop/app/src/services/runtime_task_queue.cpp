/*
 * Counts each task from before it is spawned until it ends, so shutdown also waits for tasks not
 * yet started.
 */
#include "services/runtime_task_queue.hpp"

namespace quirevane::services {

void RuntimeTaskQueue::enqueue(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    runtime_.spawn_blocking([this, task = std::move(task)] {
        // Counted as finished even when the task throws.
        struct Finished {
            RuntimeTaskQueue& queue;
            ~Finished() {
                std::lock_guard lock(queue.mutex_);
                --queue.running_;
                // Notified under the lock, so shutdown cannot return, and the queue be destroyed,
                // before this call is done.
                queue.finished_.notify_all();
            }
        } finished{*this};
        task();
    });
}

void RuntimeTaskQueue::shutdown() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace quirevane::services
