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

// How many pictures of a chapter are judged at once: more than the drawing processes draw at once,
// so that each has its next picture while the others are decoded, sanitised and sent. A picture's
// bytes and its drawing are held while it is in flight and until it is taken.
inline constexpr std::size_t pictures_judged_at_once = 16;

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
    std::condition_variable room;   // a thread may judge the next picture, or none is left
    std::condition_variable ready;  // the picture taken next is judged
    std::size_t next = 0;           // the next picture a thread judges
    std::size_t taken = 0;          // the pictures taken so far
    const auto judge_pictures = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            room.wait(lock, [&] { return next >= count || next < taken + pictures_judged_at_once; });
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
            if (i == taken) ready.notify_one();
        }
    };
    // Ends and joins the threads, once every picture is taken or when a take throws (no picture is
    // judged after), before `judged` and the rest go.
    std::vector<std::jthread> threads;
    const auto stop_judging = [&] {
        {
            std::lock_guard lock(mutex);
            next = count;
        }
        room.notify_all();
        threads.clear();
    };
    try {
        for (std::size_t t = 0; t < std::min(count, pictures_judged_at_once); ++t)
            threads.emplace_back(judge_pictures);
        for (std::size_t i = 0; i < count; ++i) {
            Judged outcome;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return judged[i].result || judged[i].failure; });
                outcome = std::move(judged[i]);
                taken = i + 1;
            }
            room.notify_one();
            if (outcome.failure) std::rethrow_exception(outcome.failure);
            take(i, std::move(*outcome.result));
        }
        stop_judging();
    } catch (...) {
        stop_judging();
        throw;
    }
}

}  // namespace converter_core
