/*
 * Stands in for both the window system and the event bus, so a service that renders formulas
 * through a window can be tested in one process. Opening the window starts a ready signal on a
 * page thread; a "render-formula" emission is recorded, delivered to native listeners and then
 * answered from another page thread through "formula-rendered". One mutex guards the recorded
 * state and is released before handlers run, because they may call back into this object. Tests
 * set the public behaviour fields beforehand, since these are read without that mutex, and
 * afterwards inspect the recorded calls and emissions.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/event_bus.hpp"
#include "shell/window_operations.hpp"

namespace quirevane::services::testing {

// How the fake page answers one "render-formula", chosen by the formula's LaTeX.
struct FakeReply {
    // Image and Failure are the well-formed answers. FailureWithoutError and ImageWithoutSize
    // leave out fields, NotJson is cut off in the middle of the object, and Silent sends nothing,
    // which leaves the service to its own time limit.
    enum class Kind { Image, Failure, FailureWithoutError, ImageWithoutSize, NotJson, Silent };

    FakeReply() = default;
    // Not explicit, so a bare Kind converts to a reply and a test spells out just the leading
    // fields it varies.
    FakeReply(Kind reply_kind, std::string reply_error = "", std::string reply_source = "formula-renderer",
              std::chrono::milliseconds reply_delay = {}, int first_opening = 1, std::string reply_after = "")
        : kind(reply_kind),
          error(std::move(reply_error)),
          source(std::move(reply_source)),
          delay(reply_delay),
          from_opening(first_opening),
          after(std::move(reply_after)) {}

    Kind kind = Kind::Image;
    std::string error;
    // Where the reply comes from; the renderer window's label unless a test spoofs another window.
    std::string source = "formula-renderer";
    // Counted from the request, and slept before any wait for `after` begins.
    std::chrono::milliseconds delay{0};
    // The page answers only from this opening of the window on (1 is the first); before, it
    // stays silent as a page busy with something else does.
    int from_opening = 1;
    // When set, the reply is also held until the service has sent the formula of this LaTeX, as
    // from a page that answers only once the service has moved on.
    std::string after;
};

// The windows and the event bus of a program with an in-process renderer page: opening the
// window "formula-renderer" starts the page, which (unless told otherwise) signals ready and
// answers every "render-formula" from its own thread, as the real page does. Native listeners
// hear events with the emitting window's label ("" for native code).
class FakeRenderer : public WindowOperations, public shell::EventBus {
public:
    // Recorded for native emissions alone; what a page emits goes straight to the listeners and is
    // not kept.
    struct Emitted {
        std::string event;
        std::string payload;
        std::chrono::steady_clock::time_point at;
    };

    // Page behaviour.
    bool page_signals_ready = true;
    std::string ready_source = "formula-renderer";
    int ready_from_opening = 1;  // openings before this one never signal ready
    bool refuse_window = false;
    bool refuse_render_events = false;
    std::map<std::string, FakeReply> replies;  // by LaTeX; any other formula gets an image

    ~FakeRenderer() override {
        // Page threads use this object's members, so they must finish before those are destroyed.
        // A reply held by `after` can keep this waiting for up to 60 seconds.
        for (auto& page_thread : page_threads_) page_thread.join();
    }

    // The image the page answers a formula with: its width grows with the formula's length.
    static std::uint32_t image_width(const std::string& latex) {
        // Ten pixels per byte of LaTeX, so "x^2" is 30 wide. Formulas of different lengths can be
        // told apart by their image.
        return 10 * static_cast<std::uint32_t>(latex.size());
    }

    // WindowOperations
    std::expected<void, std::string> show(std::string_view) override { return {}; }
    std::expected<void, std::string> unminimize(std::string_view) override { return {}; }
    std::expected<void, std::string> focus(std::string_view) override { return {}; }
    std::expected<void, std::string> set_always_on_top(std::string_view, bool) override { return {}; }

    // One window can be open at a time. Each attempt is recorded in calls_, but a refused one does
    // not raise openings_, so from_opening and ready_from_opening count successful openings.
    std::expected<void, std::string> open_window(const WindowOpening& opening) override {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back("open " + opening.label);
            if (refuse_window) return std::unexpected(std::string("no display"));
            if (opened_)
                return std::unexpected(std::string("a window labelled formula-renderer already exists"));
            opened_ = opening;
            ++openings_;
        }
        // This runs after the lock is released because run_in_page() takes the same mutex, which
        // is not recursive.
        if (page_signals_ready && openings_ >= ready_from_opening) {
            const std::string source = ready_source;
            // The ready signal comes from another thread after a short delay, so the service has
            // to wait for it instead of finding it done when open_window() returns.
            run_in_page(std::chrono::milliseconds(5),
                        [this, source] { deliver("formula-renderer-ready", R"({"ready":true})", source); });
        }
        return {};
    }
    bool has_window(std::string_view label) override {
        std::lock_guard lock(mutex_);
        return opened_ && opened_->label == label;
    }
    std::expected<void, std::string> close_window(std::string_view label) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("close " + std::string(label));
        // The time is noted before the label is checked: wait_for_close() reports that a close was
        // asked for, even when no such window was open.
        closed_at_ = std::chrono::steady_clock::now();
        changed_.notify_all();
        if (!opened_ || opened_->label != label) return std::unexpected(std::string("window not found"));
        opened_.reset();
        return {};
    }
    std::expected<PixelSize, std::string> outer_size(std::string_view) override {
        return PixelSize{440, 300};
    }
    // The main window, where the page's placement looks for room; none unless a test sets it.
    std::optional<PixelRect> main_window;
    // Succeeds just for "main" with main_window set; any other label gets the same error as a
    // missing window.
    std::expected<PixelRect, std::string> outer_frame(std::string_view label) override {
        if (label == "main" && main_window) return *main_window;
        return std::unexpected(std::string("window not found"));
    }
    std::expected<PixelSize, std::string> monitor_size(std::string_view) override {
        return PixelSize{1920, 1080};
    }
    // Records the request without checking that the window is open; calls() then shows, for
    // example, "move formula-renderer 100,200".
    std::expected<void, std::string> move_window(std::string_view label, int x, int y) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(fmt_move(label, x, y));
        return {};
    }

    // EventBus: native emissions.
    std::expected<void, std::string> emit_all(std::string_view event, std::string payload) override {
        {
            std::lock_guard lock(mutex_);
            // Recorded before the refusal below, so emitted() also shows render requests the bus
            // turned down. Waiters in wait_for_request() are woken by the notification that
            // follows.
            emitted_.push_back({std::string(event), payload, std::chrono::steady_clock::now()});
            changed_.notify_all();
            if (event == "render-formula" && refuse_render_events)
                return std::unexpected(std::string("the bus is closed"));
        }
        // Native listeners hear the event first and on the caller's thread; the page's answer is
        // prepared after they return. With no window open a formula is delivered but gets no
        // answer.
        deliver(event, payload, "");
        if (event == "render-formula" && has_window("formula-renderer"))
            answer(nlohmann::json::parse(payload));
        return {};
    }
    // The target label is ignored: every listener of the event hears it, as with emit_all().
    std::expected<void, std::string> emit_to(std::string_view, std::string_view event,
                                             std::string payload) override {
        return emit_all(event, std::move(payload));
    }
    // The wrapper drops the source label, so plain handlers can share one listener table with the
    // sourced ones.
    shell::ListenerId listen(std::string_view event, shell::EventHandler handler) override {
        return listen_with_source(
            event, [handler](const std::string& payload, const std::string&) { handler(payload); });
    }
    shell::ListenerId once(std::string_view event, shell::EventHandler handler) override {
        return once_with_source(
            event, [handler](const std::string& payload, const std::string&) { handler(payload); });
    }
    shell::ListenerId listen_with_source(std::string_view event,
                                         shell::SourcedEventHandler handler) override {
        return add(event, std::move(handler), false);
    }
    shell::ListenerId once_with_source(std::string_view event, shell::SourcedEventHandler handler) override {
        return add(event, std::move(handler), true);
    }
    void unlisten(shell::ListenerId id) override {
        std::lock_guard lock(mutex_);
        listeners_.erase(id);
    }

    // What a window's page emits.
    void emit_from_page(const std::string& source, const std::string& event, const std::string& payload) {
        deliver(event, payload, source);
    }

    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<Emitted> emitted(std::string_view event) {
        std::lock_guard lock(mutex_);
        std::vector<Emitted> matching;
        for (const auto& emitted : emitted_)
            if (emitted.event == event) matching.push_back(emitted);
        return matching;
    }
    // Takes no lock itself, since emitted() does and the mutex cannot be locked twice by one
    // thread.
    std::vector<std::string> payloads(std::string_view event) {
        std::vector<std::string> texts;
        for (const auto& emitted : emitted(event)) texts.push_back(emitted.payload);
        return texts;
    }
    // A one-time listener stops counting once its event is delivered, so a test can check that the
    // service left no listener behind.
    std::size_t listener_count(std::string_view event) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(listeners_.begin(), listeners_.end(),
                          [&](const auto& entry) { return entry.second.event == event; }));
    }
    std::optional<WindowOpening> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    // Waits (bounded) for a close request; gives its time.
    std::optional<std::chrono::steady_clock::time_point> wait_for_close(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return closed_at_.has_value(); });
        return closed_at_;
    }

private:
    struct Listener {
        std::string event;
        shell::SourcedEventHandler handler;
        bool once;
    };

    static std::string fmt_move(std::string_view label, int x, int y) {
        return "move " + std::string(label) + " " + std::to_string(x) + "," + std::to_string(y);
    }

    shell::ListenerId add(std::string_view event, shell::SourcedEventHandler handler, bool once) {
        std::lock_guard lock(mutex_);
        const auto id = next_id_++;
        listeners_.emplace(id, Listener{std::string(event), std::move(handler), once});
        return id;
    }

    // Handlers are copied under the lock and called without it, so they may listen, unlisten or
    // emit themselves. A one-time listener is erased while being copied, so two deliveries at once
    // cannot both run it. A handler already copied still runs if it is unlistened meanwhile. They
    // run in order of registration, on the delivering thread.
    void deliver(std::string_view event, const std::string& payload, const std::string& source) {
        std::vector<shell::SourcedEventHandler> handlers;
        {
            std::lock_guard lock(mutex_);
            for (auto it = listeners_.begin(); it != listeners_.end();) {
                if (it->second.event != event) {
                    ++it;
                    continue;
                }
                handlers.push_back(it->second.handler);
                it = it->second.once ? listeners_.erase(it) : std::next(it);
            }
        }
        for (const auto& handler : handlers) handler(payload, source);
    }

    // Works out the reply on the emitting thread and leaves just the sending to a page thread. The
    // request must hold "request_id", "latex" and "is_block". The id is copied into the reply so
    // the service can match it to its request.
    void answer(const nlohmann::json& request) {
        const std::string id = request["request_id"];
        const std::string latex = request["latex"];
        FakeReply reply;
        if (auto found = replies.find(latex); found != replies.end()) reply = found->second;
        using Kind = FakeReply::Kind;
        if (reply.kind == Kind::Silent) return;
        {
            std::lock_guard lock(mutex_);
            // With from_opening 2, a request during the first opening gets no reply at all, not a
            // late one; the same request after a reopening is answered.
            if (openings_ < reply.from_opening) return;
        }
        nlohmann::json body = {{"request_id", id}};
        std::string text;
        switch (reply.kind) {
            case Kind::Image:
                body.update({{"success", true},
                             {"base64", "iVBORw0KGgo="},
                             {"width", image_width(latex)},
                             {"height", request["is_block"] ? 60 : 30}});
                break;
            case Kind::Failure:
                body.update({{"success", false}, {"error", reply.error}});
                break;
            case Kind::FailureWithoutError:
                body["success"] = false;
                break;
            case Kind::ImageWithoutSize:
                body.update({{"success", true}, {"base64", "iVBORw0KGgo="}});
                break;
            case Kind::NotJson:
                // For id "7" this gives {"request_id":"7", and ends there: the id is visible in
                // the text, but parsing fails.
                text = "{\"request_id\":\"" + id + "\",";
                break;
            case Kind::Silent:
                break;
        }
        // Text is filled in just for NotJson; the other kinds send the object built above.
        if (text.empty()) text = body.dump();
        // Everything is captured by value, as the reply outlives this call.
        run_in_page(reply.delay, [this, text, source = reply.source, after = reply.after] {
            if (!after.empty()) wait_for_request(after);
            deliver("formula-rendered", text, source);
        });
    }

    // Waits (bounded) until a "render-formula" of `latex` has been emitted.
    void wait_for_request(const std::string& latex) {
        std::unique_lock lock(mutex_);
        // Looks through all recorded emissions, so a formula sent before the wait began counts
        // too. After 60 seconds the wait ends regardless and the held reply is sent, so a test
        // cannot hang here forever.
        changed_.wait_for(lock, std::chrono::seconds(60), [&] {
            return std::any_of(emitted_.begin(), emitted_.end(), [&](const Emitted& emitted) {
                return emitted.event == "render-formula" &&
                       nlohmann::json::parse(emitted.payload)["latex"] == latex;
            });
        });
    }

    // The caller must not hold mutex_. Each piece of work gets its own thread, so replies with
    // different delays can overtake one another; the threads are kept for the destructor to join.
    void run_in_page(std::chrono::milliseconds delay, std::function<void()> work) {
        std::lock_guard lock(mutex_);
        page_threads_.emplace_back([delay, work = std::move(work)] {
            std::this_thread::sleep_for(delay);
            work();
        });
    }

    // Guards the members below it; changed_ is signalled on native emissions and close requests.
    std::mutex mutex_;
    std::condition_variable changed_;
    // Ids start at 1 and are not reused, so unlistening an old id cannot remove a newer listener.
    shell::ListenerId next_id_ = 1;
    std::map<shell::ListenerId, Listener> listeners_;
    std::vector<std::string> calls_;
    std::vector<Emitted> emitted_;
    std::optional<WindowOpening> opened_;
    int openings_ = 0;
    std::optional<std::chrono::steady_clock::time_point> closed_at_;
    std::vector<std::thread> page_threads_;
};

}  // namespace quirevane::services::testing
