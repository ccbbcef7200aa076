// A window opened at run time from native code, the way the PDF pipeline opens its formula
// renderer: its page reaches the event bus and nothing else, and its events reach native
// listeners with the window's label.
#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "startup/app_context.hpp"
#include "test_shell.hpp"

namespace quirevane::window_tests {
namespace {

using nlohmann::json;

// Calls four commands and reports each outcome as a probe-result event. settle() turns a rejection
// into an {error} value, so a refused call is reported instead of ending the script. The
// render-formula listener is awaited first and the ready event comes last, so the native side
// cannot ask for a formula before the page listens.
constexpr const char* renderer_page = R"html(<!DOCTYPE html>
<html><head><title>renderer</title><script>
(async () => {
  const shell = window.quirevane;
  const settle = (promise) => promise.then((value) => ({ ok: value }), (error) => ({ error }));
  const report = (name, outcome) => shell.event.emit('probe-result', { name, outcome });
  await shell.event.listen('render-formula', (event) =>
    shell.event.emit('formula-rendered', { request_id: event.payload.request_id, success: true }));
  await report('own-command', await settle(shell.invoke('get_app_version')));
  await report('dialog', await settle(shell.invoke('shell:dialog.message', { message: 'x' })));
  await report('close', await settle(shell.invoke('shell:window.close')));
  await report('stat', await settle(shell.invoke('shell:fs.stat', { path: '/tmp' })));
  await shell.event.emit('formula-renderer-ready', null);
})();
</script></head><body></body></html>)html";

// All native listeners are registered before the window opens, so no event of the page can be
// missed. Inside run() the page sends its probes, then the ready event; that makes native code
// send render-formula, the page answers with formula-rendered, and that listener closes the
// window, which ends the loop.
TEST(RendererWindow, PageHoldsOnlyTheEventGrant) {
    TemporaryHome home;
    const std::string compressed = brotli_compressed(renderer_page);
    const std::vector<shell::EmbeddedAsset> assets = {{"/formula-renderer.html", compressed}};
    auto context = generate_app_context(assets).value();
    // If another window were left open, closing the renderer would not end the loop.
    context.windows.clear();  // no main window in this test
    auto created = shell::WindowShell::create(std::move(context), shell_options_in(home));
    ASSERT_TRUE(created.has_value()) << created.error();
    auto& shell = **created;

    // Holds each command that gets as far as the program's own handler. It has to stay empty,
    // which shows that get_app_version is refused before the handler is asked, not by it.
    std::vector<std::string> own_commands_reached;
    shell.set_own_command_handler([&](const std::string& command, records::InvocationArguments,
                                      const std::string&, shell::InvokeReply reply) {
        own_commands_reached.push_back(command);
        reply("\"1.0.3\"");
    });

    std::map<std::string, json> probes;
    std::vector<std::string> probe_sources;
    // A lasting listener, because four probes arrive under the one event name; the name inside the
    // payload keeps them apart.
    shell.events().listen_with_source("probe-result",
                                      [&](const std::string& text, const std::string& source) {
                                          const json payload = json::parse(text);
                                          probes[payload["name"].get<std::string>()] = payload["outcome"];
                                          probe_sources.push_back(source);
                                      });
    std::string ready_source;
    shell.events().once_with_source(
        "formula-renderer-ready", [&](const std::string&, const std::string& source) {
            ready_source = source;
            (void)shell.events().emit_to(formula_renderer_label, "render-formula", R"({"request_id":"r1"})");
        });
    // Both are filled by the listener below and read after run(), so they have to outlive the
    // loop.
    json rendered;
    std::string rendered_source;
    shell.events().once_with_source(
        "formula-rendered", [&](const std::string& payload, const std::string& source) {
            rendered = json::parse(payload);
            rendered_source = source;
            (void)shell.close_window(formula_renderer_label);  // the last window: the loop ends
        });

    // Opened through the operations the commands see.
    WindowOperations& windows = shell;
    WindowOpening renderer;
    renderer.label = formula_renderer_label;
    renderer.page = "formula-renderer.html";
    renderer.title = "Formula Renderer";
    renderer.width = 420;
    renderer.height = 260;
    renderer.centered = true;
    renderer.always_on_top = true;
    renderer.skip_taskbar = true;
    // Even with closable off, the native close_window call has to work, since the end of this test
    // depends on it.
    renderer.closable = false;
    renderer.resizable = false;
    renderer.minimizable = false;
    renderer.maximizable = false;
    ASSERT_TRUE(windows.open_window(renderer).has_value());
    EXPECT_TRUE(windows.has_window(formula_renderer_label));
    EXPECT_FALSE(windows.has_window("no-such-window"));
    // A label names one open window at a time, so opening it again gives an error and leaves the
    // first window in place.
    EXPECT_FALSE(windows.open_window(renderer).has_value()) << "a second window with the same label";

    // Closes the window when the page never answers, so run() returns.
    struct Watchdog {
        shell::WindowShell* shell;
        // Tells a timeout from a normal end, and also whether the timer still exists after run().
        bool fired = false;
    } watchdog{&shell};
    // GLib takes a plain function pointer, so the callback captures nothing and reaches its state
    // through the data pointer. The watchdog object must therefore live as long as the timer does.
    auto timeout = g_timeout_add_seconds(
        120,
        [](gpointer data) {
            auto* dog = static_cast<Watchdog*>(data);
            dog->fired = true;
            (void)dog->shell->close_window(formula_renderer_label);
            return G_SOURCE_REMOVE;
        },
        &watchdog);
    ASSERT_TRUE(shell.run().has_value());
    // A timer that fired has already removed itself by returning G_SOURCE_REMOVE, and removing it
    // twice makes GLib complain. One that has not fired must go, as it points to a local object.
    if (!watchdog.fired) g_source_remove(timeout);

    EXPECT_FALSE(watchdog.fired) << "the renderer page never finished";
    // Indexing the map with a name that was never reported gives a null value, so a missing probe
    // fails its comparison rather than crashing.
    EXPECT_EQ(probes["own-command"],
              json({{"error", "get_app_version not allowed on window formula-renderer"}}));
    EXPECT_EQ(probes["dialog"],
              json({{"error", "shell:dialog.message not allowed on window formula-renderer"}}));
    EXPECT_EQ(probes["close"],
              json({{"error", "shell:window.close not allowed on window formula-renderer"}}));
    EXPECT_EQ(probes["stat"], json({{"error", "shell:fs.stat not allowed on window formula-renderer"}}));
    EXPECT_TRUE(own_commands_reached.empty());
    for (const auto& source : probe_sources) EXPECT_EQ(source, formula_renderer_label);
    EXPECT_EQ(ready_source, formula_renderer_label);
    // The id r1 went out with render-formula and comes back in the page's answer, which proves the
    // round trip in both directions.
    EXPECT_EQ(rendered, json({{"request_id", "r1"}, {"success", true}}));
    EXPECT_EQ(rendered_source, formula_renderer_label);
    EXPECT_FALSE(shell.has_window(formula_renderer_label));
}

}  // namespace
}  // namespace quirevane::window_tests
