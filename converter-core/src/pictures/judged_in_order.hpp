#pragma once

// The pictures of a chapter judged a few at once, their results taken in the pictures' order:
// judging a picture (decoding it, and drawing an SVG picture once in a drawing process) is the
// slow part, while writing its file and changing the chapter stay in order on the calling thread,
// so that the book is the same every run.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace converter_core {

// How many pictures of a chapter are judged at once. A picture's bytes and its drawing are held
// while it is in flight and until it is taken, and the drawing processes draw only a few at once.
inline constexpr std::size_t pictures_judged_at_once = 8;

// Calls judge(i) for each i below `count` on a few threads of the chapter's own, on none more than
// pictures_judged_at_once ahead of the one taken next, and take(i, result) on the calling thread
// for each i in order as its result is ready. `judge` reads only what no `take` changes; what
// either throws reaches the caller.
template <typename Judge, typename Take>
void judge_in_order(std::size_t count, const Judge& judge, const Take& take) {
    using Result = std::invoke_result_t<const Judge&, std::size_t>;
    struct Judged {
        std::optional<Result> result;
        std::exception_ptr failure;
    };
    std::vector<Judged> judged(count);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;   // the next picture a thread judges
    std::size_t taken = 0;  // the pictures taken so far
    const auto judge_pictures = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return next >= count || next < taken + pictures_judged_at_once; });
            if (next >= count) return;
            const std::size_t i = next++;
            lock.unlock();
            Judged outcome;
            try {
                outcome.result.emplace(judge(i));
            } catch (...) {
                outcome.failure = std::current_exception();
            }
            lock.lock();
            judged[i] = std::move(outcome);
            changed.notify_all();
        }
    };
    // Joined before `judged` and the rest go, also when a take throws: no picture is judged after.
    std::vector<std::jthread> threads;
    const auto stop_judging = [&] {
        {
            std::lock_guard lock(mutex);
            next = count;
        }
        changed.notify_all();
        threads.clear();
    };
    for (std::size_t t = 0; t < std::min(count, pictures_judged_at_once); ++t)
        threads.emplace_back(judge_pictures);
    try {
        for (std::size_t i = 0; i < count; ++i) {
            Judged outcome;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return judged[i].result || judged[i].failure; });
                outcome = std::move(judged[i]);
                taken = i + 1;
            }
            changed.notify_all();
            if (outcome.failure) std::rethrow_exception(outcome.failure);
            take(i, std::move(*outcome.result));
        }
    } catch (...) {
        stop_judging();
        throw;
    }
}

}  // namespace converter_core
