/*
 * Runs short tasks and timers on a fixed set of asio threads, and blocking tasks on a pool that
 * grows and shrinks with demand. One mutex guards the pool's queue, idle count, stop flag and
 * thread handles. A worker that expires cannot join itself, so it parks its handle for the next
 * spawn_blocking call or the destructor to join. Exceptions from tasks are logged and go no
 * further.
 */
#include "infrastructure/runtime.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <exception>
#include <iterator>
#include <utility>

#include "infrastructure/logging.hpp"

namespace quirevane::infrastructure {

namespace {

// A task that throws must not take the thread, and with it the process, down.
void run_guarded(const Task& task) {
    try {
        task();
    } catch (const std::exception& error) {
        log_target("quirevane::infrastructure::runtime")->error("Task failed: {}", error.what());
    } catch (...) {
        log_target("quirevane::infrastructure::runtime")->error("Task failed with an unknown exception");
    }
}

}  // namespace

Runtime::Runtime(std::size_t event_threads, std::chrono::steady_clock::duration idle_expiry)
    : work_guard_(asio::make_work_guard(io_context_)), idle_expiry_(idle_expiry) {
    const std::size_t count = std::max<std::size_t>(1, event_threads);
    event_threads_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The work guard keeps run() from returning while no task is queued.
        event_threads_.emplace_back([this] { io_context_.run(); });
    }
}

Runtime::~Runtime() {
    work_guard_.reset();
    // Handlers already running finish; those still queued are not run.
    io_context_.stop();
    for (auto& thread : event_threads_) thread.join();

    // Repeats because a running task may call spawn_blocking and so add a thread after the swap.
    // Joining happens outside the lock, which the workers need in order to finish.
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::scoped_lock lock(blocking_mutex_);
            stopping_ = true;
            threads.swap(blocking_threads_);
            std::ranges::move(retired_threads_, std::back_inserter(threads));
            retired_threads_.clear();
        }
        if (threads.empty()) break;
        blocking_wake_.notify_all();
        for (auto& thread : threads) thread.join();
    }
}

void Runtime::spawn(Task task) {
    asio::post(io_context_, [task = std::move(task)] { run_guarded(task); });
}

void Runtime::spawn_blocking(Task task) {
    // Comes before the lock below, because it takes the same non-recursive mutex.
    join_retired_threads();
    std::scoped_lock lock(blocking_mutex_);
    // A notified worker counts as idle until it wakes, and its task stays queued just as long, so
    // the comparison holds for rapid calls. With one idle worker, the first push gives 1 > 1, a
    // wake-up; a second gives 2 > 1, a new thread.
    blocking_queue_.push_back(std::move(task));
    // Every queued task needs a thread of its own that is free; start one when none is.
    if (blocking_queue_.size() > idle_blocking_threads_) {
        blocking_threads_.emplace_back([this] { blocking_worker(); });
    } else {
        blocking_wake_.notify_one();
    }
}

std::size_t Runtime::blocking_thread_count() {
    std::scoped_lock lock(blocking_mutex_);
    return blocking_threads_.size();
}

void Runtime::retire_current_thread() {
    const auto self = std::ranges::find(blocking_threads_, std::this_thread::get_id(), &std::thread::get_id);
    // The handle is absent when the destructor has already taken it and will join it.
    if (self == blocking_threads_.end()) return;
    retired_threads_.push_back(std::move(*self));
    blocking_threads_.erase(self);
}

void Runtime::join_retired_threads() {
    std::vector<std::thread> retired;
    {
        std::scoped_lock lock(blocking_mutex_);
        retired.swap(retired_threads_);
    }
    for (auto& thread : retired) thread.join();
}

void Runtime::run_after(std::chrono::steady_clock::duration delay, Task task) {
    auto timer = std::make_shared<asio::steady_timer>(io_context_, delay);
    // The handler holds the timer, whose destruction would otherwise cancel the wait. A cancelled
    // wait arrives with an error and skips the task.
    timer->async_wait([timer, task = std::move(task)](const std::error_code& error) {
        if (!error) run_guarded(task);
    });
}

void Runtime::blocking_worker() {
    std::unique_lock lock(blocking_mutex_);
    for (;;) {
        ++idle_blocking_threads_;
        // Waiting releases the mutex. False means the idle time passed with nothing queued and no
        // stop requested.
        const bool woken = blocking_wake_.wait_for(lock, idle_expiry_,
                                                   [this] { return stopping_ || !blocking_queue_.empty(); });
        --idle_blocking_threads_;
        if (!woken) {
            retire_current_thread();
            return;
        }
        // Tested after the wake-up, so queued blocking tasks still run during shutdown.
        if (blocking_queue_.empty()) return;  // stopping, and nothing is left to run
        Task task = std::move(blocking_queue_.front());
        blocking_queue_.pop_front();
        // Released while the task runs, so other workers proceed and the task itself may call
        // spawn_blocking.
        lock.unlock();
        run_guarded(task);
        lock.lock();
    }
}

Runtime& runtime() {
    // Lives until the process ends: tasks such as the HTTP server never finish, so it is never
    // destroyed.
    static Runtime* const instance = new Runtime(std::max(2U, std::thread::hardware_concurrency() / 2));
    return *instance;
}

}  // namespace quirevane::infrastructure
