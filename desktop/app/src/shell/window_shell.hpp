#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "records/invocation.hpp"
#include "shell/command_scopes.hpp"
#include "shell/event_hub.hpp"
#include "shell/invocation_reader.hpp"
#include "shell/kept_texts.hpp"
#include "shell/shell_context.hpp"
#include "shell/window_operations.hpp"

namespace quirevane::shell {

struct ShellOptions {
    // Lets WebKitWebDriver drive the main window (the program's --automation switch).
    bool automation = false;
    // Keeps the pages' local storage between runs.
    std::filesystem::path website_data_dir;
    // What "$APPDATA" and "$TEMP" stand for in the file-system scope.
    ScopeFolders scope_folders;
};

// The reply to one invocation: the result as compact JSON text, or the error text.
using InvokeReply = std::function<void(std::expected<std::string, std::string>)>;
// Receives every invocation of one of the program's own commands (a name without "shell:").
using OwnCommandHandler = std::function<void(const std::string& command, records::InvocationArguments args,
                                             const std::string& window_label, InvokeReply reply)>;

struct WebWindow;

// Our window shell over GTK 3 and WebKitGTK: labelled windows showing the embedded front end,
// the invoke bridge with its permission check, the event bus, and the shell's own commands.
// Created and run on the main thread; the window operations and the event bus may be used from
// any thread.
class WindowShell final : public WindowOperations {
public:
    // Initialises GTK; fails when there is no display.
    static std::expected<std::unique_ptr<WindowShell>, std::string> create(ShellContext context,
                                                                           ShellOptions options);
    ~WindowShell() override;
    WindowShell(const WindowShell&) = delete;
    WindowShell& operator=(const WindowShell&) = delete;

    void set_own_command_handler(OwnCommandHandler handler);
    EventHub& events() { return events_; }
    const ShellContext& context() const { return context_; }

    // Opens the context's windows and runs the event loop until the last window is gone.
    std::expected<void, std::string> run();
    void quit();

    std::expected<void, std::string> show(std::string_view label) override;
    std::expected<void, std::string> unminimize(std::string_view label) override;
    std::expected<void, std::string> focus(std::string_view label) override;
    std::expected<void, std::string> set_always_on_top(std::string_view label, bool on_top) override;
    // Brings the window to the front on the main thread, with the start-up notification id another
    // process was given (none when empty), and tells `done` there how it went. Returns at once.
    void present_soon(std::string label, std::string startup_id,
                      std::function<void(std::expected<void, std::string>)> done);

    // Windows made at run time (the formula renderer's). Any thread.
    std::expected<void, std::string> open_window(const WindowConfig& config) override;
    std::expected<void, std::string> close_window(std::string_view label) override;
    bool has_window(std::string_view label) override;
    std::expected<PixelSize, std::string> outer_size(std::string_view label) override;
    std::expected<PixelSize, std::string> monitor_size(std::string_view label) override;
    std::expected<PixelRect, std::string> outer_frame(std::string_view label) override;
    std::expected<void, std::string> move_window(std::string_view label, int x, int y) override;

private:
    friend struct WebWindowSignals;
    friend struct ShellCommands;
    WindowShell(ShellContext context, ShellOptions options);

    std::expected<void, std::string> create_window(const WindowConfig& config);
    void window_destroyed(const std::string& label);
    // Queues an event message for the window's page.
    void deliver_event(const std::string& label, const std::string& message);
    // Queues the reply to the page's invocation `id`, made in the window's page number `page`; a
    // reply to a page that has gone is dropped, a large one is kept for the page to fetch.
    void deliver_reply(const std::string& label, std::uint64_t page, std::uint64_t id, std::string message);
    // The messages queued while the main thread is busy go to the page in one call, which costs
    // both processes far less than one call each; events and replies keep their order.
    void queue_message(const std::string& label, std::string message);
    // Hands the page the messages queued for it.
    void flush_messages(const std::string& label);
    // Reads one invocation's text on the invocation reader, then routes it on the main thread.
    void receive_invocation(std::string window_label, bool from_own_page, records::InvocationText text,
                            InvokeReply reply);
    void handle_invoke(const std::string& window_label, bool from_own_page, records::Invocation invocation,
                       InvokeReply reply);
    // Runs the body of a shell command (shell_commands.cpp) after the permission check.
    void run_shell_command(WebWindow& window, const std::string& command,
                           const records::InvocationArguments& args, InvokeReply reply);
    WebWindow* find_window(std::string_view label);
    template <typename Operation>
    std::expected<void, std::string> on_window(std::string_view label, Operation operation);
    // Like on_window for an operation that reads a size.
    template <typename Measure>
    std::expected<PixelSize, std::string> measure_window(std::string_view label, Measure measure);

    ShellContext context_;
    ShellOptions options_;
    EventHub events_;
    PathScope path_scope_;
    UrlScope url_scope_;
    OwnCommandHandler own_commands_;
    struct WebContextOwner;
    std::unique_ptr<WebContextOwner> web_context_;
    std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;  // main thread only
    KeptTexts uploads_{upload_path};  // large invocations from the pages; main thread only
    KeptTexts replies_{reply_path};   // large replies for the pages to fetch; main thread only
    std::map<std::string, std::vector<std::string>, std::less<>>
        queued_messages_;  // events and replies by window; main thread only
    // Replies that come after the shell has gone find this expired.
    std::shared_ptr<const char> alive_ = std::make_shared<const char>();
    bool running_ = false;
    InvocationReader invocation_reader_;  // last: stopped before the rest goes
};

}  // namespace quirevane::shell
