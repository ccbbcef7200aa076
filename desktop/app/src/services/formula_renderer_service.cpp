#include "services/formula_renderer_service.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <latch>

#include "common/utf8_text.hpp"
#include "common/uuid.hpp"
#include "infrastructure/logging.hpp"
#include "records/formulas.hpp"
#include "records/json/json_writer.hpp"

namespace quirevane::services {

namespace {

constexpr const char* ready_event = "formula-renderer-ready";
constexpr const char* render_event = "render-formula";
constexpr const char* rendered_event = "formula-rendered";
constexpr const char* progress_event = "formula-progress";

std::shared_ptr<spdlog::logger> logger() {
    static const auto log = infrastructure::log_target("quirevane::services::formula_renderer_service");
    return log;
}

// The process-wide state of the one renderer window. `mutex` is held from the window lookup
// through the ready wait, so two batches never create two windows, and around a delayed close,
// so the window is never closed between a batch's lookup and its use.
struct RendererWindowLock {
    std::mutex mutex;
    std::mutex users_mutex;
    std::size_t users = 0;  // batches rendering in the window now
    // Batches that have taken the window so far: a delayed close acts only if none took it since the
    // close was planned, so it comes a full delay after the last batch however late its timer runs.
    std::uint64_t takings = 0;
};

RendererWindowLock& renderer_window_lock() {
    static RendererWindowLock lock;
    return lock;
}

void add_window_user() {
    auto& lock = renderer_window_lock();
    std::lock_guard users(lock.users_mutex);
    ++lock.users;
    ++lock.takings;
}

std::uint64_t window_takings() {
    auto& lock = renderer_window_lock();
    std::lock_guard users(lock.users_mutex);
    return lock.takings;
}

bool window_in_use() {
    auto& lock = renderer_window_lock();
    std::lock_guard users(lock.users_mutex);
    return lock.users > 0;
}

// Removes a native listener when the last service copy holding it is gone.
class ListenerRegistration {
public:
    ListenerRegistration(shell::EventBus& events, shell::ListenerId id) : events_(events), id_(id) {}
    ~ListenerRegistration() { events_.unlisten(id_); }
    ListenerRegistration(const ListenerRegistration&) = delete;
    ListenerRegistration& operator=(const ListenerRegistration&) = delete;

private:
    shell::EventBus& events_;
    shell::ListenerId id_;
};

std::string first_characters(std::string_view text, std::size_t count) {
    std::string out;
    quirevane::common::for_each_code_point(text, [&](int, std::string_view bytes) {
        if (count == 0) return;
        out.append(bytes);
        --count;
    });
    return out;
}

// A duration with its unit, as "12.53s", "850ms" or "3.2µs".
std::string duration_text(std::chrono::nanoseconds elapsed) {
    const auto nanoseconds = static_cast<double>(elapsed.count());
    auto trimmed = [](double value, const char* unit) {
        std::string digits = fmt::format("{:.9f}", value);
        digits.erase(digits.find_last_not_of('0') + 1);
        if (digits.back() == '.') digits.pop_back();
        return digits + unit;
    };
    if (nanoseconds >= 1e9) return trimmed(nanoseconds / 1e9, "s");
    if (nanoseconds >= 1e6) return trimmed(nanoseconds / 1e6, "ms");
    if (nanoseconds >= 1e3) return trimmed(nanoseconds / 1e3, "µs");
    return trimmed(nanoseconds, "ns");
}

void emit_progress(const RendererApplication& application, records::FormulaProgress progress) {
    (void)application.events->emit_all(progress_event, records::serialize_formula_progress(progress));
}

shell::WindowConfig renderer_window() {
    shell::WindowConfig window;
    window.label = renderer_window_label;
    window.page = "formula-renderer.html";
    window.title = "Formula Renderer";
    window.width = 420;
    window.height = 260;
    window.centered = true;
    window.visible = true;
    window.always_on_top = true;
    window.resizable = false;
    window.minimizable = false;
    window.maximizable = false;
    window.closable = false;
    window.skip_taskbar = true;
    // Shown and kept on top, but never taking the keyboard away from the main window.
    window.focus = false;
    window.focus_on_show = false;
    return window;
}

constexpr const char* main_window_label = "main";

// Beside the main window when there is room, else in the corner of the monitor that hides the
// least of the main window; skipped when a size is unknown, and a failed move is of no consequence.
void place_renderer_window(WindowOperations& windows) {
    if (!windows.has_window(renderer_window_label)) return;
    const auto outer = windows.outer_size(renderer_window_label);
    const auto monitor = windows.monitor_size(renderer_window_label);
    if (!outer || !monitor) return;
    std::optional<PixelRect> main_window;
    if (auto frame = windows.outer_frame(main_window_label)) main_window = *frame;
    const PixelPoint at = renderer_window_position(*monitor, *outer, main_window);
    (void)windows.move_window(renderer_window_label, at.x, at.y);
}

// Waits for the page's ready signal while the window is open, at most the ready wait.
std::expected<void, std::string> wait_until_ready(const RendererApplication& application,
                                                  std::future<void>& ready) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + application.timings.ready_wait;
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= 0ms) return std::unexpected(std::string("Formula renderer initialization timeout"));
        const auto slice = std::min<std::chrono::steady_clock::duration>(left, 200ms);
        if (ready.wait_for(slice) == std::future_status::ready) break;
        if (!application.windows->has_window(renderer_window_label))
            return std::unexpected(std::string("Formula renderer window closed before it was ready"));
    }
    try {
        ready.get();
    } catch (const std::future_error&) {
        return std::unexpected(std::string("Ready signal sender dropped"));
    }
    logger()->info("Formula renderer ready");
    return {};
}

// Opens the window and waits for its page; the window lock is held by the caller.
std::expected<void, std::string> open_renderer_window_once(const RendererApplication& application) {
    logger()->info("Creating hidden formula renderer window...");
    auto slot = std::make_shared<ReadySlot>();
    slot->sender.emplace();
    auto ready = slot->sender->get_future();
    // Registered before the window is built, so a page that is ready at once is not missed; only
    // the renderer window's own page can signal it.
    const auto listener = application.events->listen_with_source(
        ready_event, [slot](const std::string& payload, const std::string& source) {
            if (source == renderer_window_label) on_formula_renderer_ready(*slot, payload);
        });

    if (auto opened = application.windows->open_window(renderer_window()); !opened) {
        application.events->unlisten(listener);
        return std::unexpected("Failed to create renderer window: " + opened.error());
    }
    place_renderer_window(*application.windows);
    logger()->info("Hidden formula renderer window created");

    auto outcome = wait_until_ready(application, ready);
    application.events->unlisten(listener);
    // A window whose page never became ready is of no use to a later batch.
    if (!outcome && application.windows->has_window(renderer_window_label))
        (void)application.windows->close_window(renderer_window_label);
    return outcome;
}

// A page that did not become ready gets one more opening; a window the shell refuses does not.
std::expected<void, std::string> open_renderer_window(const RendererApplication& application) {
    auto opened = open_renderer_window_once(application);
    if (opened || opened.error().starts_with("Failed to create renderer window")) return opened;
    logger()->warn("Formula renderer not ready ({}); opening it once more", opened.error());
    return open_renderer_window_once(application);
}

FormulaRenderOutcome outcome_of_reply(const records::FormulaRenderResult& reply) {
    if (!reply.success) return std::unexpected(reply.error.value_or("Unknown error"));
    if (!reply.base64 || !reply.width || !reply.height)
        return std::unexpected(std::string("Rendered formula reply lacks its image or size"));
    return RenderedFormula{*reply.base64, *reply.width, *reply.height};
}

void forget_request(PendingReplies& pending, const std::string& request_id) {
    std::lock_guard lock(pending.mutex);
    pending.replies.erase(request_id);
}

// What became of one sent request.
enum class Delivery { Answered, TimedOut, PageReloaded };

struct SendOutcome {
    FormulaRenderOutcome outcome;
    Delivery delivery = Delivery::Answered;
    std::uint64_t page_loads = 0;  // the page's load count when the request was sent
};

SendOutcome send_and_wait(const FormulaRendererService& service, RenderBatch& batch,
                          const std::string& request_id, std::string_view latex, bool is_block) {
    const auto& application = service.application;
    std::promise<records::FormulaRenderResult> reply_sender;
    auto reply = reply_sender.get_future();
    SendOutcome sent;
    {
        std::shared_lock gate(batch.page_gate);
        if (batch.page_lost) return {std::unexpected(*batch.page_lost)};
        {
            std::lock_guard lock(service.pending->mutex);
            service.pending->replies.insert_or_assign(request_id, std::move(reply_sender));
            sent.page_loads = service.pending->page_loads;
        }
        auto emitted = application.events->emit_all(
            render_event,
            records::serialize_formula_render_request({request_id, std::string(latex), is_block}));
        if (!emitted) {
            forget_request(*service.pending, request_id);
            sent.outcome = std::unexpected("Failed to emit render-formula event: " + emitted.error());
            return sent;
        }
    }
    if (reply.wait_for(application.timings.reply_wait) != std::future_status::ready) {
        forget_request(*service.pending, request_id);
        sent.outcome = std::unexpected(std::string("Formula rendering timeout (60s exceeded)"));
        sent.delivery = Delivery::TimedOut;
        return sent;
    }
    try {
        sent.outcome = outcome_of_reply(reply.get());
    } catch (const std::future_error&) {
        forget_request(*service.pending, request_id);
        std::lock_guard lock(service.pending->mutex);
        if (service.pending->page_loads != sent.page_loads) sent.delivery = Delivery::PageReloaded;
        sent.outcome = std::unexpected(std::string("Result receiver dropped"));
    }
    return sent;
}

// After a time-out the page may still be working on the formula it was given, and would keep the
// next one waiting too: the window is closed and opened afresh before anything more is sent.
// Replies still awaited from the old page are dropped, and their requests are sent again. A reload
// that another request already did since `page_loads` is not repeated.
void reload_renderer_page(const FormulaRendererService& service, RenderBatch& batch,
                          std::uint64_t page_loads) {
    std::unique_lock gate(batch.page_gate);
    if (batch.page_lost) return;
    std::map<std::string, std::promise<records::FormulaRenderResult>, std::less<>> dropped;
    {
        std::lock_guard lock(service.pending->mutex);
        if (service.pending->page_loads != page_loads) return;
        ++service.pending->page_loads;
        dropped.swap(service.pending->replies);
    }
    dropped.clear();
    const auto& application = service.application;
    logger()->warn("A formula timed out; reloading the formula renderer page");
    std::lock_guard window(renderer_window_lock().mutex);
    if (application.windows->has_window(renderer_window_label))
        (void)application.windows->close_window(renderer_window_label);
    if (auto opened = open_renderer_window(application); !opened) {
        logger()->error("Failed to reload the formula renderer page: {}", opened.error());
        batch.page_lost = opened.error();
    }
}

}  // namespace

FormulaRendererService register_formula_result_listener(const RendererApplication& application) {
    auto pending = std::make_shared<PendingReplies>();
    const auto id = application.events->listen_with_source(
        rendered_event, [pending](const std::string& payload, const std::string& source) {
            if (source == renderer_window_label) on_formula_rendered(*pending, payload);
        });
    return {application, pending, std::make_shared<ListenerRegistration>(*application.events, id)};
}

std::vector<FormulaRenderOutcome> render_formula_batch(const FormulaRendererService& service,
                                                       const std::vector<FormulaToRender>& formulas,
                                                       std::size_t limit) {
    const auto& application = service.application;
    const std::size_t total = formulas.size();
    logger()->info("Rendering {} formulas with concurrency limit of {}", total, limit);

    if (auto ready = ensure_renderer_ready(application); !ready) {
        logger()->error("Failed to ensure renderer ready: {}", ready.error());
        emit_progress(application, {0, ready.error(), "failed", total});
        return std::vector<FormulaRenderOutcome>(total, std::unexpected(ready.error()));
    }

    limit = std::max<std::size_t>(limit, 1);
    RenderBatch batch(limit, total);
    const auto started = std::chrono::steady_clock::now();
    emit_progress(application, {0, std::nullopt, "start", total});

    // The semaphore decides how many formulas render at once; as many workers as it has permits
    // take the formulas in list order, so a large batch holds no thread per waiting formula.
    std::vector<std::optional<FormulaRenderOutcome>> outcomes(total);
    std::atomic<std::size_t> next{0};
    const std::size_t workers = std::min(limit, total);
    std::latch finished(static_cast<std::ptrdiff_t>(workers));
    for (std::size_t worker = 0; worker < workers; ++worker) {
        application.runtime->spawn_blocking([&] {
            for (std::size_t index = next++; index < total; index = next++) {
                try {
                    outcomes[index] = render_formula_request(service, formulas[index].latex,
                                                             formulas[index].is_block, batch);
                } catch (const std::exception& error) {
                    outcomes[index] = std::unexpected(fmt::format("Task join error: {}", error.what()));
                }
            }
            finished.count_down();
        });
    }
    finished.wait();

    std::vector<FormulaRenderOutcome> results;
    results.reserve(total);
    for (auto& outcome : outcomes) results.push_back(std::move(*outcome));
    const auto succeeded = static_cast<std::size_t>(
        std::count_if(results.begin(), results.end(), [](const auto& result) { return result.has_value(); }));
    logger()->info("Batch rendering completed: {} succeeded, {} failed", succeeded, total - succeeded);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    logger()->info("Batch render duration: {} (avg {:.3f}s/formula, max {} concurrent)",
                   duration_text(elapsed), total == 0 ? 0.0 : seconds / static_cast<double>(total), limit);
    emit_progress(application, {total, std::nullopt, "done", total});
    release_renderer_window();
    close_renderer_window_later(application);
    return results;
}

std::expected<void, std::string> ensure_renderer_ready(const RendererApplication& application) {
    auto& lock = renderer_window_lock();
    std::lock_guard window(lock.mutex);
    if (application.windows->has_window(renderer_window_label)) {
        logger()->debug("Formula renderer window already exists (after lock check)");
        add_window_user();
        return {};
    }
    auto opened = open_renderer_window(application);
    if (opened) add_window_user();
    return opened;
}

void release_renderer_window() {
    auto& lock = renderer_window_lock();
    std::lock_guard users(lock.users_mutex);
    if (lock.users > 0) --lock.users;
}

FormulaRenderOutcome render_formula_request(const FormulaRendererService& service, std::string_view latex,
                                            bool is_block, RenderBatch& batch) {
    FormulaRenderOutcome outcome;
    {
        batch.permits.acquire();
        struct Permit {
            RenderBatch& batch;
            ~Permit() { batch.permits.release(); }
        } permit{batch};
        // A request the page lost to a reload is sent once more.
        for (int sending = 0; sending < 2; ++sending) {
            const std::string request_id = quirevane::common::random_uuid();
            logger()->debug("Rendering formula (request_id: {}): {}", request_id.substr(0, 8),
                            first_characters(latex, 50));
            SendOutcome sent = send_and_wait(service, batch, request_id, latex, is_block);
            outcome = std::move(sent.outcome);
            if (sent.delivery == Delivery::TimedOut) reload_renderer_page(service, batch, sent.page_loads);
            if (sent.delivery != Delivery::PageReloaded) break;
        }
    }
    const std::uint64_t current = ++batch.finished;
    emit_progress(service.application, {current, std::nullopt, "update", batch.total});
    return outcome;
}

void on_formula_rendered(PendingReplies& pending, const std::string& payload) {
    auto reply = records::parse_formula_render_result(payload);
    if (!reply) return;
    std::string quoted_id;
    records::append_json_string(quoted_id, reply->request_id);
    logger()->debug("Received formula render result: {}", quoted_id);

    std::optional<std::promise<records::FormulaRenderResult>> waiting;
    {
        std::lock_guard lock(pending.mutex);
        auto found = pending.replies.find(reply->request_id);
        if (found == pending.replies.end()) return;
        waiting.emplace(std::move(found->second));
        pending.replies.erase(found);
    }
    waiting->set_value(std::move(*reply));
}

void on_formula_renderer_ready(ReadySlot& slot, const std::string&) {
    std::optional<std::promise<void>> sender;
    {
        std::lock_guard lock(slot.mutex);
        sender.swap(slot.sender);
    }
    if (!sender) return;
    logger()->info("Formula renderer ready signal received");
    sender->set_value();
}

void close_renderer_window_later(const RendererApplication& application) {
    const std::uint64_t planned_after = window_takings();
    application.runtime->run_after(application.timings.close_delay, [application, planned_after] {
        application.runtime->spawn_blocking([application, planned_after] {
            std::lock_guard window(renderer_window_lock().mutex);
            // A batch that started within the delay took the window over; its own close follows.
            if (window_in_use() || window_takings() != planned_after) return;
            if (!application.windows->has_window(renderer_window_label)) return;
            (void)application.windows->close_window(renderer_window_label);
            logger()->info("Formula renderer window closed after render completion");
        });
    });
}

PixelPoint renderer_window_position(PixelSize monitor, PixelSize window,
                                    std::optional<PixelRect> main_window) {
    constexpr int gap = 16;
    const auto fits = [&](PixelPoint at) {
        return at.x >= 0 && at.y >= 0 && at.x + window.width <= monitor.width &&
               at.y + window.height <= monitor.height;
    };
    const auto hidden = [&](PixelPoint at) -> long long {
        if (!main_window) return 0;
        const long long across = std::min(at.x + window.width, main_window->x + main_window->width) -
                                 std::max(at.x, main_window->x);
        const long long down = std::min(at.y + window.height, main_window->y + main_window->height) -
                               std::max(at.y, main_window->y);
        return std::max(0LL, across) * std::max(0LL, down);
    };
    std::vector<PixelPoint> places;
    if (main_window) {
        const PixelRect& main = *main_window;
        const int beside_y = std::clamp(main.y, 0, std::max(0, monitor.height - window.height));
        const int beside_x = std::clamp(main.x, 0, std::max(0, monitor.width - window.width));
        places.push_back({main.x + main.width + gap, beside_y});
        places.push_back({main.x - gap - window.width, beside_y});
        places.push_back({beside_x, main.y + main.height + gap});
        places.push_back({beside_x, main.y - gap - window.height});
    }
    const int right = std::max(0, monitor.width - window.width - gap);
    const int bottom = std::max(0, monitor.height - window.height - gap);
    const int left = std::min(gap, right);
    const int top = std::min(gap, bottom);
    const std::vector<PixelPoint> corners = {{right, top}, {right, bottom}, {left, top}, {left, bottom}};
    for (const auto& place : places)
        if (fits(place) && hidden(place) == 0) return place;
    PixelPoint best = corners.front();
    for (const auto& corner : corners)
        if (hidden(corner) < hidden(best)) best = corner;
    return best;
}

}  // namespace quirevane::services
