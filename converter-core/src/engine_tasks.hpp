#pragma once

// The engine's run time for work that mostly waits on the network (picture downloads): one
// process-wide asio thread pool, so that a page with hundreds of pictures starts no thread of its
// own. Its tasks never wait for one another, so a full pool only delays them.

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <cstddef>
#include <latch>
#include <memory>

namespace converter_core {

asio::thread_pool& engine_thread_pool();

// Runs work(i) for every i below count as tasks of the engine's pool, at most `at_once` of them
// at a time, and returns when all are done. `work` must not throw. Not for use from a task of
// the pool itself, which would wait for its own pool.
template <typename Work>
void run_on_engine_pool(std::size_t count, std::size_t at_once, const Work& work) {
    const std::size_t workers = std::min(count, std::max<std::size_t>(at_once, 1));
    if (workers == 0) return;
    std::atomic<std::size_t> next{0};
    std::latch done(static_cast<std::ptrdiff_t>(workers));
    for (std::size_t w = 0; w < workers; ++w) {
        asio::post(engine_thread_pool(), [&] {
            for (std::size_t i = next++; i < count; i = next++) work(i);
            done.count_down();
        });
    }
    done.wait();
}

}  // namespace converter_core
