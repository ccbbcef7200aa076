#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace quirevane::shell {

// The one place that hands work to the GTK main thread.
void post_to_main_thread(std::function<void()> work);
bool on_main_thread();
// Marks the calling thread as the GTK main thread; called once by the shell.
void claim_main_thread();

// Runs `work` on the main thread and waits for its result; runs it directly when already there.
template <typename Work>
std::invoke_result_t<Work> run_on_main_thread(Work work) {
    using Result = std::invoke_result_t<Work>;
    if (on_main_thread()) return work();
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    post_to_main_thread([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            work();
            promise->set_value();
        } else {
            promise->set_value(work());
        }
    });
    return future.get();
}

}  // namespace quirevane::shell
