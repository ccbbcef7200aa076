/*
 * Builds the application context and checks its fixed identity, window, updater and icon values,
 * then the permission table resolved from the capabilities. The table is examined from several
 * sides: the net set of commands a window holds, the grants behind one command in capability
 * order, the scopes of a module, and single allow or refuse decisions. Most permission tests read
 * one shared table, while the last one resolves an altered copy of the capabilities to see bad
 * references refused.
 */
#include "startup/app_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quirevane {
namespace {

// The context is built on the first call and kept for the rest of the run, so the returned
// reference stays valid and the tests share one table. They must only read it. If generation
// fails, value() throws in the test that asked first.
const shell::PermissionTable& table() {
    static const auto context = generate_app_context({}).value();
    return context.permissions;
}

TEST(AppContext, CarriesIdentityAndMainWindow) {
    auto context = generate_app_context({}).value();
    EXPECT_EQ(context.identity.product_name, "Quirevane");
    EXPECT_EQ(context.identity.version, "1.0.3");
    EXPECT_EQ(context.identity.identifier, "Mossfell.Quirevane");
    // Has to stop the test on failure, because the next line indexes the first window.
    ASSERT_EQ(context.windows.size(), 1u);
    const auto& main = context.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.title, "Quirevane");
    EXPECT_EQ(std::pair(main.width, main.height), std::pair(1200, 800));
    EXPECT_EQ(main.min_width, 800);
    EXPECT_EQ(main.min_height, 600);
    EXPECT_FALSE(main.centered);
    EXPECT_TRUE(main.resizable && main.maximizable && main.closable);
    ASSERT_EQ(context.updater.endpoints.size(), 1u);
    EXPECT_TRUE(context.updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(context.updater.endpoints[0].ends_with("/release/quirevane/latest.json"));
    // Only the length of the key is checked here, not its content.
    EXPECT_EQ(context.updater.public_key.size(), 152u);
    EXPECT_TRUE(context.windows_without_own_commands.contains("formula-renderer"));
    EXPECT_EQ(context.default_window_icon.width, 256);
    EXPECT_EQ(context.default_window_icon.height, 256);
    // Four bytes for each pixel: 256 * 256 * 4 = 262144.
    EXPECT_EQ(context.default_window_icon.rgba.size(), 262'144u);
}

TEST(PermissionSets, NetGrantOfEachWindow) {
    auto main = table().commands_of("main");
    EXPECT_EQ(main.size(), 121u);
    // Counts the commands of one module by key prefix. The closing dot keeps a module whose name
    // merely begins with the same letters out of the count.
    auto count_module = [&](const std::string& module) {
        return std::count_if(main.begin(), main.end(), [&](const std::string& key) {
            return key.starts_with("shell:" + module + ".");
        });
    };
    // These three modules make up 27 + 24 + 22 = 73 of the 121 commands, so a changed total with
    // unchanged counts here points to another module.
    EXPECT_EQ(count_module("window"), 27);
    EXPECT_EQ(count_module("fs"), 24);
    EXPECT_EQ(count_module("menu"), 22);
    EXPECT_EQ(count_module("log"), 0);
    EXPECT_EQ(count_module("updater"), 0);

    auto renderer = table().commands_of("formula-renderer");
    const std::set<std::string> events = {"shell:event.emit", "shell:event.emit_to", "shell:event.listen",
                                          "shell:event.unlisten"};
    // Compared as a whole set, so an additional grant to this window fails the test just as a
    // missing one does.
    EXPECT_EQ(renderer, events);
    EXPECT_TRUE(table().commands_of("some-other-window").empty());
}

TEST(PermissionSets, GrantsPerPermissionInCapabilityOrder) {
    // One command can be granted by several permissions, and each keeps its own entry. The entries
    // follow the order of the capabilities: two from the renderer's, then three from the main
    // window's.
    const auto& grants = table().allowed.at("shell:event.emit");
    ASSERT_EQ(grants.size(), 5u);
    EXPECT_EQ(grants[0].capability, "formula-renderer-capability");
    EXPECT_EQ(grants[1].capability, "formula-renderer-capability");
    for (int i = 2; i < 5; ++i) EXPECT_EQ(grants[i].capability, "main-capability");
    EXPECT_EQ(table().allowed.at("shell:event.listen").size(), 5u);
    // fs:default, fs:allow-read-file and the two recursive read sets
    EXPECT_EQ(table().allowed.at("shell:fs.read_file").size(), 4u);
}

TEST(PermissionSets, ModuleScopes) {
    // Repeated scopes are kept, not merged: each pair of a folder and its contents appears twice,
    // and the comparison depends on both order and number.
    const std::vector<std::string> fs = {"$APPDATA", "$APPDATA/**", "$APPDATA", "$APPDATA/**",
                                         "$TEMP",    "$TEMP/**",    "$TEMP",    "$TEMP/**"};
    EXPECT_EQ(table().module_scopes.at("fs"), fs);
    const std::vector<std::string> opener = {"mailto:*", "tel:*", "http://*", "https://*"};
    EXPECT_EQ(table().module_scopes.at("opener"), opener);
}

// The third argument of allows tells whether the page is the program's own. The table passes true
// throughout, so that a refusal there comes from the command or the window label alone; the last
// check turns it to false for a call that was granted before.
TEST(PermissionSets, CallsGrantedAndRefusedPerWindow) {
    struct Case {
        const char* command;
        const char* window;
        bool allowed;
    };
    const Case cases[] = {
        // what the pages call
        {"shell:event.listen", "main", true},
        {"shell:event.emit", "main", true},
        {"shell:event.unlisten", "main", true},
        {"shell:window.destroy", "main", true},
        {"shell:dialog.message", "main", true},
        {"shell:dialog.open", "main", true},
        {"shell:opener.open_url", "main", true},
        {"shell:fs.stat", "main", true},
        {"shell:path.resolve_directory", "main", true},
        {"shell:path.join", "main", true},
        {"shell:process.restart", "main", true},
        {"shell:event.listen", "formula-renderer", true},
        {"shell:event.emit", "formula-renderer", true},
        // windows cannot change themselves through the shell
        {"shell:window.close", "main", false},
        {"shell:window.show", "main", false},
        {"shell:window.set_focus", "main", false},
        {"shell:window.set_always_on_top", "main", false},
        {"shell:window.close", "formula-renderer", false},
        {"shell:window.destroy", "formula-renderer", false},
        // nothing else for the renderer
        {"shell:dialog.message", "formula-renderer", false},
        {"shell:fs.stat", "formula-renderer", false},
        {"shell:opener.open_url", "formula-renderer", false},
        // never granted
        {"shell:updater.check", "main", false},
        {"shell:updater.check", "formula-renderer", false},
        {"shell:log.log", "main", false},
        {"shell:opener.open_path", "main", false},
        {"shell:shell.execute", "main", false},
        {"shell:nothing.here", "main", false},
        // labels match exactly
        {"shell:event.emit", "main2", false},
        {"shell:event.emit", "", false},
    };
    // The streamed command and window identify the failing row, since all rows share this one
    // expectation.
    for (const auto& c : cases)
        EXPECT_EQ(table().allows(c.command, c.window, true), c.allowed) << c.command << " from " << c.window;
    // Pages that are not the program's own hold no grant.
    EXPECT_FALSE(table().allows("shell:event.listen", "main", false));
}

TEST(PermissionSets, UnknownReferenceFailsTheBuild) {
    // A local copy, so the added reference does not reach the shared table.
    auto capabilities = app_capabilities();
    capabilities[0].permissions.push_back("fs:allow-everything");
    auto resolved = shell::resolve_permissions(capabilities);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_NE(resolved.error().find("fs:allow-everything"), std::string::npos);
    // Overwrites the bad entry added above, so this failure can come only from the unknown module
    // and not from the earlier permission name.
    capabilities[0].permissions.back() = "nomodule:default";
    EXPECT_FALSE(shell::resolve_permissions(capabilities).has_value());
}

}  // namespace
}  // namespace quirevane
