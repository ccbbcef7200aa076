#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/runtime.hpp"
#include "records/formulas.hpp"
#include "shell/event_bus.hpp"
#include "shell/window_operations.hpp"

namespace quirevane::services {

inline constexpr const char* renderer_window_label = "formula-renderer";

// How long the service waits; tests shorten them.
struct FormulaRendererTimings {
    // The page's ready signal is awaited this long while its window is open; a slow start on a busy
    // machine must not send every formula back as text.
    std::chrono::milliseconds ready_wait{60'000};
    std::chrono::milliseconds reply_wait{60'000};
    std::chrono::milliseconds close_delay{2'000};
};

// What the service uses of the application: the event bus, the windows and the run time. Each
// outlives every service and every task the service starts.
struct RendererApplication {
    shell::EventBus* events = nullptr;
    WindowOperations* windows = nullptr;
    infrastructure::Runtime* runtime = nullptr;
    FormulaRendererTimings timings;
};

struct FormulaToRender {
    std::string latex;
    bool is_block = false;
};

struct RenderedFormula {
    std::string base64;  // the PNG, without a data-URL prefix
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const RenderedFormula&) const = default;
};

// The image of one formula, or the failure text.
using FormulaRenderOutcome = std::expected<RenderedFormula, std::string>;

// Request id -> where its reply goes. `page_loads` counts the reloads of the renderer page: a
// reload drops every waiting reply, and a request sent before it is sent again.
struct PendingReplies {
    std::mutex mutex;
    std::map<std::string, std::promise<records::FormulaRenderResult>, std::less<>> replies;
    std::uint64_t page_loads = 0;
};

// One service per rendering stage. Copies share the reply map; the reply listener is removed when
// the last copy is gone.
struct FormulaRendererService {
    RendererApplication application;
    std::shared_ptr<PendingReplies> pending;
    std::shared_ptr<void> reply_listener;
};

// Where the ready signal of a window being created goes; empty once it was sent.
struct ReadySlot {
    std::mutex mutex;
    std::optional<std::promise<void>> sender;
};

// A batch's semaphore, finished counter and size, shared by its tasks. After a time-out the page
// may still be busy with the formula it gave up on, so it is reloaded before anything more is sent:
// requests are sent under a shared hold of `page_gate`, the reload holds it alone.
struct RenderBatch {
    explicit RenderBatch(std::size_t limit, std::uint64_t total_formulas)
        : permits(static_cast<std::ptrdiff_t>(limit)), total(total_formulas) {}

    std::counting_semaphore<> permits;
    std::atomic<std::uint64_t> finished{0};
    const std::uint64_t total;
    std::shared_mutex page_gate;
    std::optional<std::string> page_lost;  // why the page could not be reloaded; under page_gate
};

FormulaRendererService register_formula_result_listener(const RendererApplication& application);

// One outcome per formula, in list order; never fails as a whole.
std::vector<FormulaRenderOutcome> render_formula_batch(const FormulaRendererService& service,
                                                       const std::vector<FormulaToRender>& formulas,
                                                       std::size_t limit);

// Opens the renderer window when there is none and waits for its page to be ready. On success the
// caller counts as a user of the window until it calls release_renderer_window.
std::expected<void, std::string> ensure_renderer_ready(const RendererApplication& application);
void release_renderer_window();

FormulaRenderOutcome render_formula_request(const FormulaRendererService& service, std::string_view latex,
                                            bool is_block, RenderBatch& batch);

// Listener bodies; a renderer event is taken only from the renderer window.
void on_formula_rendered(PendingReplies& pending, const std::string& payload);
void on_formula_renderer_ready(ReadySlot& slot, const std::string& payload);

// Closes the renderer window after the close delay unless a batch is using it by then.
void close_renderer_window_later(const RendererApplication& application);

// Where the renderer window goes: beside the main window when the monitor has room there, else the
// monitor corner that hides the least of it (the top right on a tie), so the main window's controls
// stay in view. The top left corner of the window, in physical pixels.
struct PixelPoint {
    int x = 0;
    int y = 0;
    bool operator==(const PixelPoint&) const = default;
};
PixelPoint renderer_window_position(PixelSize monitor, PixelSize window,
                                    std::optional<PixelRect> main_window);

}  // namespace quirevane::services
