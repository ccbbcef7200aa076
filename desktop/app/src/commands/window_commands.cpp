/*
 * Raises the window that made the call, optionally sending the page to another view, and shows a
 * file in the system's file manager. Both raising commands go through raise_calling_window and go
 * on only when it succeeds, so a navigation event is never emitted after a failed raise. Errors
 * are returned as plain text for the page, successes as JSON.
 */
#include "commands/window_commands.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "infrastructure/page_path.hpp"
#include "infrastructure/platform.hpp"
#include "records/json/json_io.hpp"
#include "shell/event_bus.hpp"
#include "shell/window_operations.hpp"

namespace quirevane::commands {

namespace {

// Raises the calling window: always-on-top, focus, show, then always-on-top is cleared by a task
// of its own after a short hold. The clear is scheduled as soon as the flag is set, so a failed
// focus or show never leaves the window above every other.
std::expected<void, std::string> raise_calling_window(const CommandCall& call) {
    // The delayed task below keeps this reference after the call has returned, so the managed
    // windows must outlive the hold. The label is copied into the task, because the call it
    // belongs to may be gone by then.
    auto& windows = *call.states.windows;
    const auto& label = call.calling_window_label;
    if (auto set = windows.set_always_on_top(label, true); !set)
        return std::unexpected(fmt::format("Failed to set always on top: {}", set.error()));
    call.runtime.run_after(always_on_top_hold,
                           [&windows, label] { (void)windows.set_always_on_top(label, false); });
    if (auto focused = windows.focus(label); !focused)
        return std::unexpected(fmt::format("Failed to focus window: {}", focused.error()));
    auto shown = windows.show(label);
    // Unminimizing is tried only after a successful show, and both share one result, so a failure
    // of either is reported as a failure to show the window.
    if (shown) shown = windows.unminimize(label);
    if (!shown) return std::unexpected(fmt::format("Failed to show window: {}", shown.error()));
    return {};
}

CommandOutcome bring_window_to_front(const CommandCall& call) {
    if (auto raised = raise_calling_window(call); !raised) return std::unexpected(std::move(raised.error()));
    return json_result("Window brought to front successfully");
}

CommandOutcome bring_window_to_front_and_navigate(const CommandCall& call) {
    // The argument is read before the window is touched, so a call with a missing or malformed
    // page changes nothing on screen.
    auto page = read_argument<std::string>(call, "page");
    if (!page) return std::unexpected(std::move(page.error()));
    if (auto raised = raise_calling_window(call); !raised) return std::unexpected(std::move(raised.error()));
    // The event goes out to all listeners, not just the calling window, and carries the page name
    // as JSON text.
    if (auto emitted = call.states.event_bus->emit_all("navigate_to_page", records::write_compact(*page));
        !emitted)
        return std::unexpected(fmt::format("Failed to emit navigation event: {}", emitted.error()));
    return json_result(fmt::format("Window brought to front and navigated to page: {}", *page));
}

// Following links; an entry that cannot be looked up counts as missing.
bool entry_exists(const std::filesystem::path& path) {
    // With an error_code the lookup reports failure through `error` instead of throwing, for
    // example when a parent folder may not be read.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status);
}

CommandOutcome reveal_file_in_folder(const CommandCall& call) {
    auto file_path = read_argument<std::string>(call, "filePath");
    if (!file_path) return std::unexpected(std::move(file_path.error()));
    const auto path = infrastructure::path_from_page(*file_path);
    // A path that cannot be converted and one with no entry give the same bare code, without the
    // explanatory text that other failures carry.
    if (!path || !entry_exists(*path)) return std::unexpected(std::string("FILE_NOT_FOUND"));
    if (auto revealed = infrastructure::platform::reveal_in_file_manager(*path); !revealed)
        return std::unexpected(fmt::format("Failed to reveal file: {}", revealed.error()));
    // There is nothing to report on success, so the answer is JSON null.
    return json_result(nullptr);
}

}  // namespace

void register_window_commands(CommandTable& table) {
    register_command(table, "bring_window_to_front", CommandMode::Async, bring_window_to_front);
    register_command(table, "bring_window_to_front_and_navigate", CommandMode::Async,
                     bring_window_to_front_and_navigate);
    register_command(table, "reveal_file_in_folder", CommandMode::Sync, reveal_file_in_folder);
}

}  // namespace quirevane::commands
