/*
 * Builds, from constant lists, the table of what each module's permissions allow. Most modules
 * come from one_per_command, which gives every command a permission of its own and gathers the
 * default ones in a set; the window module adds to its list first, while fs and opener are put
 * together by hand because they also carry scopes. Sets refer to permissions by name only, so a
 * name must be spelled the same in both places. The table is built on first use and then shared
 * read-only.
 */
#include "shell/permission_catalogue.hpp"

#include <algorithm>

namespace quirevane::shell {

namespace {

using Commands = std::vector<std::string>;

// "read_text_file" is allowed by "allow-read-text-file".
std::string allow_name(const std::string& command) {
    // Only underscores change, so "set_icon_as_template" gives "allow-set-icon-as-template". Two
    // commands that differed only in "_" and "-" would share one name.
    std::string name = "allow-" + command;
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

// A module whose permissions each allow one command and whose default set holds the given ones.
ModulePermissions one_per_command(std::string reference, std::string key_name, const Commands& all,
                                  const Commands& defaults) {
    // The scope key stays empty: permissions made here limit commands but carry no scope entries.
    ModulePermissions module{std::move(reference), std::move(key_name), "", {}, {}};
    // For "emit_to" this stores "allow-emit-to" with the single command "emit_to". A command
    // listed twice just overwrites its own entry.
    for (const auto& command : all) module.permissions[allow_name(command)] = {{command}, {}};
    // Taking the reference creates the "default" set even when `defaults` is empty. Each default
    // should also be in `all`, or the set would name a permission that the module lacks.
    auto& default_set = module.sets["default"];
    for (const auto& command : defaults) default_set.push_back(allow_name(command));
    return module;
}

// Serves twice in window_module: as the start of the full command list and as the whole default
// set. A command added here is therefore granted by default.
const Commands window_defaults = {"get_all_windows",    "scale_factor",
                                  "inner_position",     "outer_position",
                                  "inner_size",         "outer_size",
                                  "is_fullscreen",      "is_minimized",
                                  "is_maximized",       "is_focused",
                                  "is_decorated",       "is_resizable",
                                  "is_maximizable",     "is_minimizable",
                                  "is_closable",        "is_visible",
                                  "is_enabled",         "title",
                                  "current_monitor",    "primary_monitor",
                                  "monitor_from_point", "available_monitors",
                                  "cursor_position",    "theme",
                                  "is_always_on_top",   "internal_toggle_maximize"};

// Feeds both the single permissions and "read-all", so a command added here also reaches the sets
// that include "read-all".
const Commands fs_read_commands = {"read_dir",
                                   "read_file",
                                   "read",
                                   "open",
                                   "read_text_file",
                                   "read_text_file_lines",
                                   "read_text_file_lines_next",
                                   "seek",
                                   "stat",
                                   "lstat",
                                   "fstat",
                                   "exists",
                                   "watch",
                                   "unwatch"};
// Feeds "write-all" in the same way. "open" is in the read list only, so "write-all" does not
// carry it.
const Commands fs_write_commands = {"mkdir",    "create",    "copy_file", "remove",     "rename",
                                    "truncate", "ftruncate", "write",     "write_file", "write_text_file"};

ModulePermissions window_module() {
    Commands all = window_defaults;
    // Commands that change a window exist, but no set below reaches them except destroy.
    for (const char* command : {"destroy", "close", "show", "hide", "set_focus", "set_always_on_top",
                                "minimize", "maximize", "set_size", "set_position", "start_dragging"})
        all.push_back(command);
    // The commands appended above get permissions such as "allow-set-focus", but the default set
    // is made from window_defaults alone.
    return one_per_command("core:window", "window", all, window_defaults);
}

ModulePermissions fs_module() {
    ModulePermissions fs{"fs", "fs", "path", {}, {}};
    Commands all = fs_read_commands;
    all.insert(all.end(), fs_write_commands.begin(), fs_write_commands.end());
    // "write_file" is left out because its permission covers more than one command and is filled
    // in below.
    for (const auto& command : all)
        if (command != "write_file") fs.permissions[allow_name(command)] = {{command}, {}};
    // Writing a file this way also takes "open" and "write", so this one name allows all three
    // commands.
    fs.permissions["allow-write-file"] = {{"write_file", "open", "write"}, {}};
    // A single permission that holds the whole list, not a set of the "allow-" permissions.
    fs.permissions["read-all"] = {fs_read_commands, {}};
    fs.permissions["write-all"] = {fs_write_commands, {}};
    fs.permissions["create-app-specific-dirs"] = {{"mkdir"}, {}};
    // Narrower than "read-all": it has no "open", "read", "stat" or "watch", for example.
    fs.permissions["read-app-specific-dirs-recursive"] = {
        {"read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
         "exists"},
        {}};
    fs.permissions["deny-default"] = {{}, {}};
    // A scope permission allows no command by itself; it only says which paths apply. The second
    // entry contains a slash that the bare directory path lacks, so the directory itself is listed
    // too.
    fs.permissions["scope-appdata-recursive"] = {{}, {"$APPDATA", "$APPDATA/**"}};
    fs.permissions["scope-temp-recursive"] = {{}, {"$TEMP", "$TEMP/**"}};
    fs.sets["default"] = {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"};
    // Each of these four sets pairs a permission that has commands but no scope with one that has
    // scope but no commands. "allow-appdata-read-recursive", for example, joins the read commands
    // with the two $APPDATA entries.
    fs.sets["allow-appdata-read-recursive"] = {"read-all", "scope-appdata-recursive"};
    fs.sets["allow-appdata-write-recursive"] = {"write-all", "scope-appdata-recursive"};
    fs.sets["allow-temp-read-recursive"] = {"read-all", "scope-temp-recursive"};
    fs.sets["allow-temp-write-recursive"] = {"write-all", "scope-temp-recursive"};
    return fs;
}

ModulePermissions opener_module() {
    ModulePermissions opener{"opener", "opener", "url", {}, {}};
    opener.permissions["allow-open-url"] = {{"open_url"}, {}};
    opener.permissions["allow-open-path"] = {{"open_path"}, {}};
    opener.permissions["allow-reveal-item-in-dir"] = {{"reveal_item_in_dir"}, {}};
    // Carries addresses only, under the module's "url" key. The default set joins it with
    // "allow-open-url", which brings the command but no addresses.
    opener.permissions["allow-default-urls"] = {{}, {"mailto:*", "tel:*", "http://*", "https://*"}};
    // "allow-open-path" is not a member, so opening a path has to be granted by its own name.
    opener.sets["default"] = {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"};
    return opener;
}

std::vector<ModulePermissions> build_catalogue() {
    std::vector<ModulePermissions> modules;
    const Commands path = {"resolve_directory", "resolve", "normalize", "join",
                           "dirname",           "extname", "basename",  "is_absolute"};
    // The same list passed twice puts every command of the module in its default set.
    modules.push_back(one_per_command("core:path", "path", path, path));
    const Commands event = {"listen", "unlisten", "emit", "emit_to"};
    modules.push_back(one_per_command("core:event", "event", event, event));
    modules.push_back(window_module());
    const Commands webview = {"get_all_webviews", "webview_position", "webview_size",
                              "internal_toggle_devtools"};
    modules.push_back(one_per_command("core:webview", "webview", webview, webview));
    const Commands app = {"version",           "name",           "shell_version", "identifier", "bundle_type",
                          "register_listener", "remove_listener"};
    modules.push_back(one_per_command("core:app", "app", app, app));
    const Commands image = {"new", "from_bytes", "from_path", "rgba", "size"};
    modules.push_back(one_per_command("core:image", "image", image, image));
    modules.push_back(one_per_command("core:resources", "resources", {"close"}, {"close"}));
    const Commands menu = {"new",
                           "append",
                           "prepend",
                           "insert",
                           "remove",
                           "remove_at",
                           "items",
                           "get",
                           "popup",
                           "create_default",
                           "set_as_app_menu",
                           "set_as_window_menu",
                           "text",
                           "set_text",
                           "is_enabled",
                           "set_enabled",
                           "set_accelerator",
                           "set_as_windows_menu_for_nsapp",
                           "set_as_help_menu_for_nsapp",
                           "is_checked",
                           "set_checked",
                           "set_icon"};
    modules.push_back(one_per_command("core:menu", "menu", menu, menu));
    const Commands tray = {"new",
                           "get_by_id",
                           "remove_by_id",
                           "set_icon",
                           "set_menu",
                           "set_tooltip",
                           "set_title",
                           "set_visible",
                           "set_temp_dir_path",
                           "set_icon_as_template",
                           "set_show_menu_on_left_click"};
    modules.push_back(one_per_command("core:tray", "tray", tray, tray));
    // "ask" and "confirm" get permissions but stay outside the default set.
    modules.push_back(one_per_command("dialog", "dialog", {"message", "save", "open", "ask", "confirm"},
                                      {"message", "save", "open"}));
    modules.push_back(fs_module());
    modules.push_back(one_per_command("log", "log", {"log"}, {"log"}));
    modules.push_back(opener_module());
    modules.push_back(one_per_command("process", "process", {"exit", "restart"}, {"exit", "restart"}));
    // Only "open" is a default; "execute", "spawn" and "kill" each need their own permission
    // named.
    modules.push_back(one_per_command("shell", "shell", {"open", "execute", "spawn", "kill"}, {"open"}));
    modules.push_back(one_per_command("updater", "updater",
                                      {"check", "download", "install", "download_and_install"},
                                      {"check", "download", "install", "download_and_install"}));
    return modules;
}

}  // namespace

const std::vector<ModulePermissions>& permission_catalogue() {
    // Built once, even if several threads make the first call together. It reads the command lists
    // above, so that call must not come from another file's static initialiser, which may run
    // before they are filled.
    static const std::vector<ModulePermissions> catalogue = build_catalogue();
    return catalogue;
}

const std::vector<std::string>& core_default_modules() {
    // These names must match the references given in build_catalogue. A core module added there is
    // not part of this list until it is named here as well.
    static const std::vector<std::string> modules = {"core:path",      "core:event", "core:window",
                                                     "core:webview",   "core:app",   "core:image",
                                                     "core:resources", "core:menu",  "core:tray"};
    return modules;
}

}  // namespace quirevane::shell
