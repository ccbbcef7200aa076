/*
 * Assembles the description of the application that the shell runs from: identity, main window,
 * permissions, embedded assets, update source and icons. The capabilities are plain data that
 * generate_app_context stores first and then resolves into the permission table. Two checks can
 * stop the assembly, the form of the version and the resolving of the permissions, and either one
 * returns an error text in place of a context.
 */
#include "app_context.hpp"

#include <regex>

#include "app_icon.hpp"
#include "commands/app_commands.hpp"

// The update server's host and the public key of the packages' signatures (a minisign
// public-key file as standard Base64) come from the build settings of the same names.
#ifndef QUIREVANE_UPDATE_HOST
#error "QUIREVANE_UPDATE_HOST is set by the build"
#endif
#ifndef QUIREVANE_UPDATE_PUBLIC_KEY
#error "QUIREVANE_UPDATE_PUBLIC_KEY is set by the build"
#endif

namespace quirevane {

namespace {

// The label is what ties this window to its rights: app_capabilities grants the main set to
// "main", so the two strings must change together.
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

// Accepts exactly three numbers without leading zeros: 1.10.0 passes, while 1.2, 01.2.3 and
// 1.2.3-beta do not. The pattern is static, so it is compiled on the first call only.
bool is_semantic_version(const std::string& version) {
    static const std::regex pattern(R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)$)");
    return std::regex_match(version, pattern);
}

}  // namespace

// Rights are listed per window label. The main window gets files, dialogs and the opener, while
// the formula renderer gets events alone, so a permission added to the first list does not reach
// the second window.
std::vector<shell::Capability> app_capabilities() {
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
    context.identity = {"Quirevane", commands::app_version, "Mossfell.Quirevane", "Quirevane", "quirevane"};
    // Checked before anything else is built, so a malformed version ends here with its text in the
    // error.
    if (!is_semantic_version(context.identity.version))
        return std::unexpected("invalid version " + context.identity.version);
    context.windows = {main_window()};
    context.capabilities = app_capabilities();
    // Reads the capabilities stored just above, so they must be set first. An error from resolving
    // is passed on unchanged.
    auto table = shell::resolve_permissions(context.capabilities);
    if (!table) return std::unexpected(table.error());
    context.permissions = std::move(*table);
    // Uses the same label constant as the renderer's capability, which keeps both settings on one
    // window.
    context.windows_without_own_commands = {formula_renderer_label};
    context.assets = shell::AssetTable(assets);
    context.updater = {{std::string("https://") + QUIREVANE_UPDATE_HOST + "/release/quirevane/latest.json"},
                       QUIREVANE_UPDATE_PUBLIC_KEY};
    context.bundle_icons = {"icons/32x32.png",   "icons/128x128.png", "icons/128x128@2x.png",
                            "icons/512x512.png", "icons/icon.icns",   "icons/icon.ico"};
    context.default_window_icon = draw_app_icon();
    context.development_url = "http://localhost:1420";
    return context;
}

}  // namespace quirevane
