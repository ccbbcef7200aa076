/*
 * Checks a runtime that runs short tasks, blocking tasks and timers on threads of its own. Latches
 * hold tasks at a known point, and promises bring their results back to the test thread. Waits for
 * something that should happen soon are bounded by task_bound, so a stuck task fails with a
 * message instead of hanging the test.
 */
#include "infrastructure/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

#include "wait_until.hpp"

namespace quirevane::infrastructure {
namespace {
using namespace std::chrono_literals;

// How long a task that can run may take to run on a busy machine.
constexpr std::chrono::seconds task_bound{60};

TEST(Runtime, BlockingTasksNeverHoldUpALaterOne) {
    Runtime runtime(1);
    std::latch release(1);
    std::atomic<int> started = 0;
    constexpr int long_tasks = 16;  // far more than the machine has cores
    for (int i = 0; i < long_tasks; ++i) {
        // All 16 tasks stay blocked on the latch, so the later one can answer only on a further
        // thread, however small the runtime was made.
        runtime.spawn_blocking([&] {
            ++started;
            release.wait();
        });
    }
    std::promise<void> answered;
    runtime.spawn_blocking([&] { answered.set_value(); });
    EXPECT_EQ(answered.get_future().wait_for(task_bound), std::future_status::ready)
        << "a blocking task waited behind " << long_tasks << " held ones (" << started << " started)";
    // Has to come before the runtime is destroyed, because its destructor waits for running tasks
    // and these wait for the latch.
    release.count_down();
}

TEST(Runtime, IdleBlockingThreadsExpireAndThePoolGrowsAgain) {
    Runtime runtime(1, 50ms);
    const auto burst = [&runtime](int tasks) {
        std::latch release(1);
        std::latch started(tasks);
        std::latch finished(tasks);
        for (int i = 0; i < tasks; ++i) {
            runtime.spawn_blocking([&] {
                started.count_down();
                release.wait();
                finished.count_down();
            });
        }
        // No task can end before release, so once all have started they occupy that many threads
        // at the same time. The count may be higher, as other threads may still be idle.
        started.wait();
        EXPECT_GE(runtime.blocking_thread_count(), static_cast<std::size_t>(tasks));
        release.count_down();
        finished.wait();
    };
    const auto wait_for_no_threads = [&runtime] {
        // The outcome of the wait is ignored; the count is read again so that a failure shows how
        // many threads were left.
        test_support::wait_until([&] { return runtime.blocking_thread_count() == 0; }, task_bound);
        return runtime.blocking_thread_count();
    };
    burst(20);
    EXPECT_EQ(wait_for_no_threads(), 0U);
    burst(5);
    EXPECT_EQ(wait_for_no_threads(), 0U);
}

TEST(Runtime, ShortTasksAndTimers) {
    Runtime runtime(2);
    std::promise<void> spawned;
    runtime.spawn([&] { spawned.set_value(); });
    EXPECT_EQ(spawned.get_future().wait_for(task_bound), std::future_status::ready)
        << "a spawned task did not run within " << task_bound.count() << " s";

    // Taken before run_after, so the measured time includes the full delay. Only the lower limit
    // is strict, since a busy machine may fire late.
    const auto start = std::chrono::steady_clock::now();
    std::promise<std::chrono::steady_clock::time_point> fired;
    runtime.run_after(50ms, [&] { fired.set_value(std::chrono::steady_clock::now()); });
    auto when = fired.get_future();
    // An ASSERT, because get() below would block on a timer that never fires.
    ASSERT_EQ(when.wait_for(task_bound), std::future_status::ready)
        << "a 50 ms timer did not fire within " << task_bound.count() << " s";
    EXPECT_GE(when.get() - start, 50ms);
}

TEST(Runtime, BlockOnGivesTheResultOrRethrows) {
    Runtime runtime;
    EXPECT_EQ(runtime.block_on([] { return 42; }), 42);
    EXPECT_THROW(runtime.block_on([]() -> int { throw std::runtime_error("failed"); }), std::runtime_error);
}

TEST(Runtime, ThrowingTaskLeavesTheRuntimeWorking) {
    Runtime runtime;
    // One task throws a standard exception and the next a plain int, so catching std::exception
    // alone would not be enough.
    runtime.spawn_blocking([] { throw std::runtime_error("lost"); });
    runtime.spawn([] { throw 7; });
    EXPECT_EQ(runtime.block_on([] { return 1; }), 1);
}

TEST(Runtime, DestructionWaitsForRunningTasks) {
    std::atomic<bool> finished = false;
    {
        Runtime runtime;
        std::latch running(1);
        runtime.spawn_blocking([&] {
            running.count_down();
            std::this_thread::sleep_for(20ms);
            finished = true;
        });
        // Makes sure the task is running, not just queued, when the block ends. The 20 ms sleep
        // then gives the destructor time to start while the task is unfinished.
        running.wait();
    }
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace quirevane::infrastructure
