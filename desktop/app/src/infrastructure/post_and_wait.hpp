#pragma once

#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace quirevane::infrastructure {

// Hands `work` to another thread through `post` (any function that takes a std::function<void()>)
// and waits for its result; an exception of `work` is rethrown here.
template <typename Post, typename Work>
std::invoke_result_t<Work> post_and_wait(Post&& post, Work work) {
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    std::forward<Post>(post)([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                promise->set_value();
            } else {
                promise->set_value(work());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future.get();
}

}  // namespace quirevane::infrastructure
