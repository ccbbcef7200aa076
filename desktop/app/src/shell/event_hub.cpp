/*
 * Carries events between native code and the windows' pages. The emit methods meet in post, which
 * checks the name and hands the work to the main thread; deliver then picks the matching
 * listeners, sends a JSON message to each listening window and calls the native handlers. Page
 * listeners are kept by window, event and id, native ones by id, and one mutex guards both tables.
 * A condition variable lets wait_for_page_listener sleep until a page registers.
 */
#include "shell/event_hub.hpp"

#include <algorithm>
#include <vector>

#include "records/json/json_writer.hpp"
#include "shell/main_thread.hpp"

namespace quirevane::shell {

namespace {

// The JSON text {"event", "payload", "windowLabel"} a page receives, the payload text spliced in.
std::string page_message(const std::string& event, const std::string& payload,
                         const std::optional<std::string>& source) {
    // The payload goes in unescaped, so it must already be valid JSON. Event "tick" with payload 1
    // and no source gives {"event":"tick","payload":1,"windowLabel":null}.
    std::string head = "{\"event\":";
    records::append_json_string(head, event);
    head += ",\"payload\":";
    std::string tail = ",\"windowLabel\":";
    if (source)
        records::append_json_string(tail, *source);
    else
        tail += "null";
    tail += "}";
    std::string text;
    text.reserve(head.size() + payload.size() + tail.size());
    text.append(head).append(payload).append(tail);
    return text;
}

}  // namespace

bool is_valid_event_name(std::string_view event) {
    return !event.empty() && std::all_of(event.begin(), event.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '/' || c == ':' || c == '_';
    });
}

std::expected<void, std::string> EventHub::emit_all(std::string_view event, std::string payload) {
    return post(std::nullopt, std::nullopt, event, std::move(payload));
}

std::expected<void, std::string> EventHub::emit_to(std::string_view window_label, std::string_view event,
                                                   std::string payload) {
    return post(std::nullopt, std::string(window_label), event, std::move(payload));
}

std::expected<void, std::string> EventHub::emit_from_window(const std::string& source_label,
                                                            std::optional<std::string> target_label,
                                                            std::string_view event, std::string payload) {
    // Without a target the event goes to all listening windows, the emitting one included.
    return post(source_label, std::move(target_label), event, std::move(payload));
}

std::expected<void, std::string> EventHub::post(std::optional<std::string> source,
                                                std::optional<std::string> target, std::string_view event,
                                                std::string payload) {
    if (!is_valid_event_name(event)) return std::unexpected("invalid event name: " + std::string(event));
    // The task owns its strings because the caller's views may be gone when it runs; the hub is
    // captured by pointer and must still exist then.
    post_to_main_thread(
        [this, source = std::move(source), target = std::move(target), event = std::string(event),
         payload = std::move(payload)]() mutable { deliver(source, target, event, std::move(payload)); });
    // Success means that the name was accepted, not that anyone has received the event.
    return {};
}

void EventHub::deliver(const std::optional<std::string>& source, const std::optional<std::string>& target,
                       const std::string& event, std::string&& payload) {
    std::vector<std::string> windows;
    std::vector<SourcedEventHandler> handlers;
    {
        // Only the choice of receivers happens under the lock. Handlers are called after its
        // release, so they may add or remove listeners without deadlock; in return, a handler
        // already collected still runs if it is removed meanwhile.
        std::lock_guard lock(mutex_);
        // A window is listed once, however many listeners it has for the event.
        for (const auto& [label, events] : page_listeners_) {
            if (target && *target != label) continue;
            if (auto it = events.find(event); it != events.end() && !it->second.empty())
                windows.push_back(label);
        }
        // The target limits pages only; native listeners hear targeted events too.
        for (auto it = native_.begin(); it != native_.end();) {
            if (it->second.event != event) {
                ++it;
                continue;
            }
            handlers.push_back(it->second.handler);
            // A once listener leaves the table before its handler runs, so an event emitted from
            // inside that handler does not reach it again.
            it = it->second.once ? native_.erase(it) : std::next(it);
        }
    }
    if (!windows.empty()) {
        const std::string text = page_message(event, payload, source);
        // Without native listeners the payload is done with once it is text; a large one goes now.
        if (handlers.empty()) payload = std::string();
        for (const auto& label : windows) deliver_(label, text);
    }
    // Native handlers get "" where a page message has null.
    const std::string source_label = source.value_or("");
    for (const auto& handler : handlers) handler(payload, source_label);
}

ListenerId EventHub::add_native(std::string_view event, SourcedEventHandler handler, bool once) {
    std::lock_guard lock(mutex_);
    // Taken under the lock, so that concurrent registrations get different ids.
    auto id = next_id_++;
    native_.emplace(id, NativeListener{std::string(event), std::move(handler), once});
    return id;
}

ListenerId EventHub::listen(std::string_view event, EventHandler handler) {
    // The plain handler is wrapped to drop the label, so the table holds one handler type.
    return add_native(
        event, [handler = std::move(handler)](const std::string& p, const std::string&) { handler(p); },
        false);
}

ListenerId EventHub::once(std::string_view event, EventHandler handler) {
    return add_native(
        event, [handler = std::move(handler)](const std::string& p, const std::string&) { handler(p); },
        true);
}

ListenerId EventHub::listen_with_source(std::string_view event, SourcedEventHandler handler) {
    return add_native(event, std::move(handler), false);
}

ListenerId EventHub::once_with_source(std::string_view event, SourcedEventHandler handler) {
    return add_native(event, std::move(handler), true);
}

void EventHub::unlisten(ListenerId id) {
    std::lock_guard lock(mutex_);
    native_.erase(id);
}

std::expected<void, std::string> EventHub::add_page_listener(const std::string& window_label,
                                                             std::string_view event,
                                                             std::uint64_t page_listener_id) {
    if (!is_valid_event_name(event)) return std::unexpected("invalid event name: " + std::string(event));
    {
        std::lock_guard lock(mutex_);
        page_listeners_[window_label][std::string(event)].insert(page_listener_id);
    }
    // Notified after the lock is released, so a woken waiter can take it at once; all are woken
    // because they may wait for different events.
    page_listener_added_.notify_all();
    return {};
}

void EventHub::remove_page_listener(const std::string& window_label, std::string_view event,
                                    std::uint64_t page_listener_id) {
    std::lock_guard lock(mutex_);
    auto window = page_listeners_.find(window_label);
    if (window == page_listeners_.end()) return;
    auto listeners = window->second.find(event);
    if (listeners == window->second.end()) return;
    listeners->second.erase(page_listener_id);
    // The event entry goes with its last id; the window's own entry stays until forget_window.
    if (listeners->second.empty()) window->second.erase(listeners);
}

void EventHub::forget_window(const std::string& window_label) {
    std::lock_guard lock(mutex_);
    page_listeners_.erase(window_label);
}

bool EventHub::window_listens(const std::string& window_label, std::string_view event) const {
    std::lock_guard lock(mutex_);
    auto window = page_listeners_.find(window_label);
    if (window == page_listeners_.end()) return false;
    auto listeners = window->second.find(event);
    return listeners != window->second.end() && !listeners->second.empty();
}

// Takes no lock itself: the caller must hold mutex_, as wait_for does whenever it runs the
// predicate.
bool EventHub::some_window_listens(std::string_view event) const {
    for (const auto& [label, events] : page_listeners_) {
        if (auto it = events.find(event); it != events.end() && !it->second.empty()) return true;
    }
    return false;
}

bool EventHub::wait_for_page_listener(std::string_view event, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before the first sleep, so a listener already registered gives true
    // at once; at the deadline its last value is the result.
    return page_listener_added_.wait_for(lock, timeout, [&] { return some_window_listens(event); });
}

}  // namespace quirevane::shell
