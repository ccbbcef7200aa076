/*
 * Builds the one value the shell starts from. The version is checked first, so a bad build setting
 * stops start-up before other work is done; then the permission sets are resolved into a table,
 * the second and last step that reports failure. The rest is plain assignment from constants,
 * build settings and the drawn icon. Window labels tie the pieces together: a permission set
 * applies to the windows whose labels it lists.
 */
#include "startup/app_context.hpp"

#include <regex>

#include "commands/build_settings.hpp"
#include "startup/app_icon.hpp"

namespace quirevane {

namespace {

shell::WindowConfig main_window() {
    shell::WindowConfig window;
    window.label = "main";
    window.page = "index.html";
    window.title = "Quirevane";
    window.width = 1200;
    window.height = 800;
    window.min_width = 800;
    window.min_height = 600;
    return window;
}

// Accepts three dot-separated numbers without leading zeros: "1.20.3" and "0.0.1" pass, while
// "1.02.3", "1.2" and "1.2.3-beta" do not. The pattern is compiled once, on the first call.
bool is_semantic_version(const std::string& version) {
    static const std::regex pattern(R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)$)");
    return std::regex_match(version, pattern);
}

}  // namespace

std::vector<shell::Capability> app_capabilities() {
    // "main" must stay equal to the label set in main_window(), or the main window matches no set.
    // The renderer's set holds event permissions alone, so a command its page needs would have to
    // be granted here.
    return {
        {"main-capability",
         "Capability for the main window",
         {"main"},
         true,
         {"core:default",
          "core:event:default",
          "core:event:allow-listen",
          "core:event:allow-emit",
          "core:window:default",
          "core:window:allow-destroy",
          "core:app:default",
          "dialog:default",
          "dialog:allow-open",
          "dialog:allow-save",
          "process:default",
          "fs:default",
          "fs:allow-stat",
          "fs:allow-read-file",
          "fs:allow-write-file",
          "fs:allow-read-dir",
          "fs:allow-exists",
          "fs:allow-remove",
          "fs:allow-mkdir",
          "fs:allow-appdata-read-recursive",
          "fs:allow-appdata-write-recursive",
          "fs:allow-temp-read-recursive",
          "fs:allow-temp-write-recursive",
          "shell:default",
          "opener:default",
          "opener:allow-open-url"}},
        {"formula-renderer-capability",
         "Capability for the formula renderer window",
         {formula_renderer_label},
         true,
         {"core:event:default", "core:event:allow-listen", "core:event:allow-emit"}},
    };
}

std::expected<shell::ShellContext, std::string> generate_app_context(
    std::span<const shell::EmbeddedAsset> assets) {
    shell::ShellContext context;
    const BuildSettings& build = build_settings();
    context.identity = {"Quirevane", std::string(build.version), "Mossfell.Quirevane", "Quirevane",
                        "quirevane"};
    if (!is_semantic_version(context.identity.version))
        return std::unexpected("invalid version " + context.identity.version);
    context.windows = {main_window()};
    context.capabilities = app_capabilities();
    // Resolving reads the sets just stored in the context, so it must follow that assignment. Its
    // error text is passed on unchanged.
    auto table = shell::resolve_permissions(context.capabilities);
    if (!table) return std::unexpected(table.error());
    context.permissions = std::move(*table);
    context.windows_without_own_commands = {formula_renderer_label};
    context.assets = shell::AssetTable(assets);
    context.updater = {{"https://" + std::string(build.update_host) + "/release/quirevane/latest.json"},
                       std::string(build.update_public_key)};
    context.bundle_icons = {"icons/32x32.png",   "icons/128x128.png", "icons/128x128@2x.png",
                            "icons/512x512.png", "icons/icon.icns",   "icons/icon.ico"};
    context.default_window_icon = draw_app_icon();
    context.development_url = "http://localhost:1420";
    return context;
}

}  // namespace quirevane
