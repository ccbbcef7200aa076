/*
 * Drives the window shell on the calling thread while a worker thread runs the caller's work
 * against it. The worker waits for the renderer window to go and then asks the shell to quit,
 * which lets run() return. Failures to build the context or the shell come back as errors before
 * any thread starts.
 */
#include "real_renderer.hpp"

#include <glib.h>

#include <chrono>
#include <thread>

#include "infrastructure/runtime.hpp"
#include "shell/window_shell.hpp"
#include "startup/app_context.hpp"
#include "startup/embedded_front_end.hpp"

namespace quirevane::window_tests {

std::expected<void, std::string> with_real_renderer(
    const std::filesystem::path& scratch, const services::FormulaRendererTimings& timings,
    const std::function<void(const services::RendererApplication&)>& work) {
    auto context = generate_app_context(embedded_front_end());
    if (!context) return std::unexpected(context.error());
    for (auto& window : context->windows) window.visible = false;
    shell::ShellOptions options;
    options.website_data_dir = scratch / "webview";
    options.scope_folders = {scratch / "appdata", scratch / "tmp"};
    auto created = shell::WindowShell::create(std::move(*context), options);
    if (!created) return std::unexpected(created.error());
    auto& shell = **created;
    // The hidden main page may ask for its settings and the like; nothing answers here.
    shell.set_own_command_handler(
        [](const std::string& command, records::InvocationArguments, const std::string&,
           shell::InvokeReply reply) { reply(std::unexpected("Command " + command + " not found")); });

    infrastructure::Runtime runtime{2};
    const services::RendererApplication application{&shell.events(), &shell, &runtime, timings};
    std::thread worker([&] {
        work(application);
        // The wait is bounded, so a window that never closes cannot hold the loop: a close delay
        // of 2 s gives 7 s at most.
        const auto deadline =
            std::chrono::steady_clock::now() + timings.close_delay + std::chrono::seconds(5);
        while (shell.has_window(services::renderer_window_label) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shell.quit();
    });
    auto ran = shell.run();
    // The worker uses the shell, the runtime and the application by reference, so it must end
    // before they are destroyed, even when run() failed.
    worker.join();
    return ran;
}

}  // namespace quirevane::window_tests
