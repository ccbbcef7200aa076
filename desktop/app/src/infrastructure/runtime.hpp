#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "infrastructure/post_and_wait.hpp"

namespace quirevane::infrastructure {

using Task = std::function<void()>;

// The asynchronous run time beside the window's event loop.
// - spawn: a short task on the event threads (asio), which also run the timers;
// - spawn_blocking: a task that may block for long (an engine conversion, an HTTP request, a
//   database query). It runs on a thread of its own pool, which grows whenever every thread is
//   busy, so long work never holds up another command. A thread idle for `idle_expiry` ends, so a
//   burst of work leaves no threads behind.
// The destructor stops the timers and waits for the tasks already running to end.
class Runtime {
public:
    explicit Runtime(std::size_t event_threads = 2,
                     std::chrono::steady_clock::duration idle_expiry = std::chrono::seconds(30));
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void spawn(Task task);
    void spawn_blocking(Task task);
    // Runs `task` on an event thread once `delay` has passed.
    void run_after(std::chrono::steady_clock::duration delay, Task task);

    // Runs `work` with spawn_blocking and waits for its result on the calling thread.
    template <typename Work>
    std::invoke_result_t<Work> block_on(Work work) {
        return post_and_wait([this](Task task) { spawn_blocking(std::move(task)); }, std::move(work));
    }

    asio::io_context& io_context() { return io_context_; }

    // Threads of the blocking pool, busy or idle.
    std::size_t blocking_thread_count();

private:
    void blocking_worker();
    // Moves the calling thread's handle to the retired ones; blocking_mutex_ is held.
    void retire_current_thread();
    // Joins the threads that ended by expiry; blocking_mutex_ is not held.
    void join_retired_threads();

    asio::io_context io_context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_guard_;
    std::vector<std::thread> event_threads_;

    std::mutex blocking_mutex_;
    std::condition_variable blocking_wake_;
    std::deque<Task> blocking_queue_;
    std::vector<std::thread> blocking_threads_;
    std::vector<std::thread> retired_threads_;
    std::chrono::steady_clock::duration idle_expiry_;
    std::size_t idle_blocking_threads_ = 0;
    bool stopping_ = false;
};

// The process-wide run time, started on first use and kept until the process ends.
Runtime& runtime();

}  // namespace quirevane::infrastructure
