#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace quirevane::shell {

// A listener receives the payload as the JSON text it was emitted with.
using EventHandler = std::function<void(const std::string& payload)>;
using ListenerId = std::uint64_t;
// Also receives the label of the window that emitted the event ("" when native code emitted it).
using SourcedEventHandler = std::function<void(const std::string& payload, const std::string& source_label)>;

// The event bus between native code and the windows' pages. A payload is JSON text, written by
// the emitter (the records' writer keeps a record's key order) and delivered as it is: no value
// tree is built on the way. Any thread may call it; handlers run on a thread of the
// implementation's choosing, so they must be thread-safe and must not block for long.
class EventBus {
public:
    virtual ~EventBus() = default;

    // To every window and every native listener. The payload is taken over, not copied.
    virtual std::expected<void, std::string> emit_all(std::string_view event, std::string payload) = 0;
    // To one window (by label) and the native listeners.
    virtual std::expected<void, std::string> emit_to(std::string_view window_label, std::string_view event,
                                                     std::string payload) = 0;

    // Native listeners for events from any window (or from native code).
    virtual ListenerId listen(std::string_view event, EventHandler handler) = 0;
    // Removed after the first delivery.
    virtual ListenerId once(std::string_view event, EventHandler handler) = 0;
    // Removing an unknown or already removed listener does nothing.
    virtual void unlisten(ListenerId id) = 0;

    // Like listen and once, with the emitting window's label: a listener that must accept an event
    // only from one window checks it. The defaults, for buses that know no windows, pass "".
    virtual ListenerId listen_with_source(std::string_view event, SourcedEventHandler handler) {
        return listen(event,
                      [handler = std::move(handler)](const std::string& payload) { handler(payload, ""); });
    }
    virtual ListenerId once_with_source(std::string_view event, SourcedEventHandler handler) {
        return once(event,
                    [handler = std::move(handler)](const std::string& payload) { handler(payload, ""); });
    }

    // Waits at most `timeout` until some window's page listens to `event` (a window that is still
    // starting has not registered its listeners yet); tells whether one does. A bus without
    // windows has no page to wait for.
    virtual bool wait_for_page_listener(std::string_view event, std::chrono::milliseconds timeout) {
        (void)event;
        (void)timeout;
        return true;
    }
};

}  // namespace quirevane::shell
