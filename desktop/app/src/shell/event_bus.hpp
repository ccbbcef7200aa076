#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

namespace quirevane::shell {

using EventHandler = std::function<void(const nlohmann::json& payload)>;
using ListenerId = std::uint64_t;
// Also receives the label of the window that emitted the event ("" when native code emitted it).
using SourcedEventHandler =
    std::function<void(const nlohmann::json& payload, const std::string& source_label)>;

// The event bus between native code and the windows' pages. Payloads travel as JSON data.
// Any thread may call it; handlers run on a thread of the implementation's choosing, so they
// must be thread-safe and must not block for long.
class EventBus {
public:
    virtual ~EventBus() = default;

    // To every window and every native listener.
    virtual std::expected<void, std::string> emit_all(std::string_view event,
                                                      const nlohmann::json& payload) = 0;
    // The same, taking the payload over instead of copying it: large payloads travel without copies
    // on buses that keep the payload until delivery.
    virtual std::expected<void, std::string> emit_all(std::string_view event, nlohmann::json&& payload) {
        return emit_all(event, std::as_const(payload));
    }
    // To one window (by label) and the native listeners.
    virtual std::expected<void, std::string> emit_to(std::string_view window_label, std::string_view event,
                                                     const nlohmann::json& payload) = 0;

    // Native listeners for events from any window (or from native code).
    virtual ListenerId listen(std::string_view event, EventHandler handler) = 0;
    // Removed after the first delivery.
    virtual ListenerId once(std::string_view event, EventHandler handler) = 0;
    // Removing an unknown or already removed listener does nothing.
    virtual void unlisten(ListenerId id) = 0;

    // Like listen and once, with the emitting window's label: a listener that must accept an event
    // only from one window checks it. The defaults, for buses that know no windows, pass "".
    virtual ListenerId listen_with_source(std::string_view event, SourcedEventHandler handler) {
        return listen(
            event, [handler = std::move(handler)](const nlohmann::json& payload) { handler(payload, ""); });
    }
    virtual ListenerId once_with_source(std::string_view event, SourcedEventHandler handler) {
        return once(event,
                    [handler = std::move(handler)](const nlohmann::json& payload) { handler(payload, ""); });
    }
};

}  // namespace quirevane::shell
