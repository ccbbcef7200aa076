#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "shell/event_bus.hpp"

namespace quirevane::shell {

// The event bus of the window shell. Native listeners and the windows' pages both receive events;
// every delivery happens on the GTK main thread, in the order the events were emitted. A window
// receives an event only while its page listens to it.
class EventHub : public EventBus {
public:
    // Hands one event message (JSON text {event, payload, windowLabel}) to a window's page; called
    // on the main thread.
    using WindowDelivery = std::function<void(const std::string& window_label, const std::string& message)>;

    explicit EventHub(WindowDelivery deliver) : deliver_(std::move(deliver)) {}

    std::expected<void, std::string> emit_all(std::string_view event, std::string payload) override;
    std::expected<void, std::string> emit_to(std::string_view window_label, std::string_view event,
                                             std::string payload) override;
    ListenerId listen(std::string_view event, EventHandler handler) override;
    ListenerId once(std::string_view event, EventHandler handler) override;
    ListenerId listen_with_source(std::string_view event, SourcedEventHandler handler) override;
    ListenerId once_with_source(std::string_view event, SourcedEventHandler handler) override;
    void unlisten(ListenerId id) override;

    // An event a page emitted: to every window (no target) or to one, and to the native listeners.
    std::expected<void, std::string> emit_from_window(const std::string& source_label,
                                                      std::optional<std::string> target_label,
                                                      std::string_view event, std::string payload);

    // The page side's listener registrations, by the ids the page chose.
    std::expected<void, std::string> add_page_listener(const std::string& window_label,
                                                       std::string_view event,
                                                       std::uint64_t page_listener_id);
    void remove_page_listener(const std::string& window_label, std::string_view event,
                              std::uint64_t page_listener_id);
    // A reloaded or closed page has no listeners.
    void forget_window(const std::string& window_label);
    bool window_listens(const std::string& window_label, std::string_view event) const;
    bool wait_for_page_listener(std::string_view event, std::chrono::milliseconds timeout) override;

private:
    struct NativeListener {
        std::string event;
        SourcedEventHandler handler;
        bool once;
    };

    ListenerId add_native(std::string_view event, SourcedEventHandler handler, bool once);
    std::expected<void, std::string> post(std::optional<std::string> source,
                                          std::optional<std::string> target, std::string_view event,
                                          std::string payload);
    void deliver(const std::optional<std::string>& source, const std::optional<std::string>& target,
                 const std::string& event, std::string&& payload);

    WindowDelivery deliver_;
    bool some_window_listens(std::string_view event) const;  // with mutex_ held

    mutable std::mutex mutex_;
    std::condition_variable page_listener_added_;
    ListenerId next_id_ = 1;
    std::map<ListenerId, NativeListener> native_;
    // window label -> event -> the page's listener ids
    std::map<std::string, std::map<std::string, std::set<std::uint64_t>, std::less<>>> page_listeners_;
};

// Event names are letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view event);

}  // namespace quirevane::shell
