#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/asset_table.hpp"
#include "shell/capability.hpp"
#include "shell/permission_table.hpp"

namespace quirevane::shell {

struct AppIdentity {
    std::string product_name;
    std::string version;
    std::string identifier;  // names the shell's per-user folders
    std::string description;
    std::string package_name;
};

// One window, declared by the context or opened at run time.
struct WindowConfig {
    std::string label;
    std::string page = "index.html";  // path of the embedded front end
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> min_width, min_height;
    bool centered = false;
    bool resizable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool closable = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool visible = true;
    bool focus = true;          // takes the keyboard focus when clicked
    bool focus_on_show = true;  // becomes the active window when shown
};

// An image as 8-bit RGBA rows without padding.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string public_key;
};

// The fixed description of the application the shell needs before it opens any window.
struct ShellContext {
    AppIdentity identity;
    std::vector<WindowConfig> windows;  // opened at start
    std::vector<Capability> capabilities;
    PermissionTable permissions;
    AssetTable assets;
    UpdaterSettings updater;
    std::vector<std::string> bundle_icons;
    // Shown by every window that sets no icon of its own.
    WindowIcon default_window_icon;
    // Windows whose pages may call no command of the program's own, only their shell grant.
    std::set<std::string, std::less<>> windows_without_own_commands;
    // Only development builds load the front end from a development server.
    std::optional<std::string> development_url;
};

// The scheme and origin the shell serves the embedded front end under.
inline constexpr const char* app_scheme = "quirevane";
inline constexpr const char* app_origin = "quirevane://localhost";

}  // namespace quirevane::shell
