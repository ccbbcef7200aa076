#pragma once

// The pictures of a chapter judged a few at once, their results taken in the pictures' order:
// judging a picture (decoding it, and drawing an SVG picture once in a drawing process) is the
// slow part, while writing its file and changing the chapter stay in order on the calling thread,
// so that the book is the same every run.

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace converter_core {

// How many pictures of a chapter are judged at once. A picture's bytes and its drawing are held
// while it is in flight, and the drawing processes draw only a few at once.
inline constexpr std::size_t pictures_judged_at_once = 8;

// Calls judge(i) for each i below `count` on threads of their own, at most pictures_judged_at_once
// at a time, and take(i, result) on the calling thread for each i in order as its result is ready.
// `judge` reads only what no `take` changes.
template <typename Judge, typename Take>
void judge_in_order(std::size_t count, const Judge& judge, const Take& take) {
    using Result = std::invoke_result_t<const Judge&, std::size_t>;
    std::deque<std::future<Result>> running;
    std::size_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
        for (; next < count && next < i + pictures_judged_at_once; ++next)
            running.push_back(std::async(std::launch::async, std::cref(judge), next));
        Result result = running.front().get();
        running.pop_front();
        take(i, std::move(result));
    }
}

}  // namespace converter_core
