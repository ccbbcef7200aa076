#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quirevane::shell {

using EventHandler = std::function<void(const nlohmann::json& payload)>;
using ListenerId = std::uint64_t;

// The event bus between native code and the windows' pages. Payloads travel as JSON data.
// Any thread may call it; handlers run on a thread of the implementation's choosing, so they
// must be thread-safe and must not block for long.
class EventBus {
public:
    virtual ~EventBus() = default;

    // To every window and every native listener.
    virtual std::expected<void, std::string> emit_all(std::string_view event, const nlohmann::json& payload) = 0;
    // To one window (by label) and the native listeners.
    virtual std::expected<void, std::string> emit_to(std::string_view window_label, std::string_view event,
                                                      const nlohmann::json& payload) = 0;

    // Native listeners for events from any window (or from native code).
    virtual ListenerId listen(std::string_view event, EventHandler handler) = 0;
    // Removed after the first delivery.
    virtual ListenerId once(std::string_view event, EventHandler handler) = 0;
    // Removing an unknown or already removed listener does nothing.
    virtual void unlisten(ListenerId id) = 0;
};

}  // namespace quirevane::shell
