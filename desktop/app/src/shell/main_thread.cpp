#include "shell/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace quirevane::shell {

namespace {

std::atomic<std::thread::id> main_thread_id{};

gboolean run_posted(gpointer data) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
    (*work)();
    return G_SOURCE_REMOVE;
}

}  // namespace

void claim_main_thread() {
    main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
    return main_thread_id.load() == std::this_thread::get_id();
}

void post_to_main_thread(std::function<void()> work) {
    // g_main_context_invoke runs at once when called on the owning thread; queue it instead so
    // work posted from a handler never re-enters the caller.
    auto* data = new std::function<void()>(std::move(work));
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, data, nullptr);
}

}  // namespace quirevane::shell
