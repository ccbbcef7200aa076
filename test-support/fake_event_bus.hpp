#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "shell/event_bus.hpp"

namespace quirevane::test_support {

// An event bus without windows, for the tests of the desktop's components (a test that includes
// it sees the shell's headers): native listeners run on the emitting thread. Records every
// emitted event and can answer a received event with a ready event, as the window's page does.
class FakeEventBus : public shell::EventBus {
public:
    struct Emitted {
        std::string event;
        std::string text;        // the payload as emitted
        nlohmann::json payload;  // the same, parsed
    };

    std::expected<void, std::string> emit_all(std::string_view event, std::string payload) override {
        std::vector<shell::EventHandler> handlers;
        std::string reply;
        {
            std::lock_guard lock(mutex_);
            emitted_.push_back({std::string(event), payload, nlohmann::json::parse(payload)});
            if (refuse_) return std::unexpected(std::string("no window to deliver to"));
            for (auto it = listeners_.begin(); it != listeners_.end();) {
                if (it->second.event != event) {
                    ++it;
                    continue;
                }
                handlers.push_back(it->second.handler);
                it = it->second.once ? listeners_.erase(it) : std::next(it);
            }
            if (const auto found = replies_.find(std::string(event)); found != replies_.end())
                reply = found->second;
        }
        changed_.notify_all();
        for (const auto& handler : handlers) handler(payload);
        if (!reply.empty()) (void)emit_all(reply, "{}");
        return {};
    }

    std::expected<void, std::string> emit_to(std::string_view, std::string_view event,
                                             std::string payload) override {
        return emit_all(event, std::move(payload));
    }

    shell::ListenerId listen(std::string_view event, shell::EventHandler handler) override {
        return add(event, std::move(handler), false);
    }
    shell::ListenerId once(std::string_view event, shell::EventHandler handler) override {
        return add(event, std::move(handler), true);
    }
    void unlisten(shell::ListenerId id) override {
        std::lock_guard lock(mutex_);
        listeners_.erase(id);
    }

    // From now on, every `received` event is answered with `ready` (as the window does).
    void answer(const std::string& received, const std::string& ready) {
        std::lock_guard lock(mutex_);
        replies_[received] = ready;
    }

    // Until page_starts_listening(event), no page listens to `event`, as in a window that is
    // still starting.
    void page_not_listening(const std::string& event) {
        std::lock_guard lock(mutex_);
        pages_not_listening_.insert(event);
    }
    void page_starts_listening(const std::string& event) {
        {
            std::lock_guard lock(mutex_);
            pages_not_listening_.erase(event);
        }
        changed_.notify_all();
    }
    bool wait_for_page_listener(std::string_view event, std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        ++page_waits_;
        changed_.notify_all();
        return changed_.wait_for(lock, timeout,
                                 [&] { return !pages_not_listening_.contains(std::string(event)); });
    }
    // Waits until `count` hand-overs have asked for a listening page.
    bool wait_for_page_waits(std::size_t count, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return page_waits_ >= count; });
    }

    // From now on every emission is recorded and then refused, as when no window is open.
    void refuse_emissions() {
        std::lock_guard lock(mutex_);
        refuse_ = true;
    }

    // Drops the listeners of an event without running them.
    void discard_listeners(std::string_view event) {
        std::vector<shell::EventHandler> dropped;
        {
            std::lock_guard lock(mutex_);
            for (auto it = listeners_.begin(); it != listeners_.end();) {
                if (it->second.event == event) {
                    dropped.push_back(std::move(it->second.handler));
                    it = listeners_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    std::size_t listener_count(std::string_view event) const {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const auto& [id, listener] : listeners_) count += listener.event == event ? 1 : 0;
        return count;
    }

    std::vector<Emitted> emitted() const {
        std::lock_guard lock(mutex_);
        return emitted_;
    }

    std::vector<Emitted> emitted(std::string_view event) const {
        std::lock_guard lock(mutex_);
        std::vector<Emitted> matching;
        for (const auto& emitted : emitted_) {
            if (emitted.event == event) matching.push_back(emitted);
        }
        return matching;
    }

    // Waits until `count` events of that name were emitted.
    bool wait_for_emitted(std::string_view event, std::size_t count,
                          std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            std::size_t seen = 0;
            for (const auto& emitted : emitted_) seen += emitted.event == event ? 1 : 0;
            return seen >= count;
        });
    }

private:
    struct Listener {
        std::string event;
        shell::EventHandler handler;
        bool once;
    };

    shell::ListenerId add(std::string_view event, shell::EventHandler handler, bool once) {
        std::lock_guard lock(mutex_);
        const shell::ListenerId id = next_id_++;
        listeners_.emplace(id, Listener{std::string(event), std::move(handler), once});
        return id;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    shell::ListenerId next_id_ = 1;
    std::map<shell::ListenerId, Listener> listeners_;
    std::map<std::string, std::string> replies_;
    std::vector<Emitted> emitted_;
    bool refuse_ = false;
    std::set<std::string> pages_not_listening_;
    std::size_t page_waits_ = 0;
};

}  // namespace quirevane::test_support
