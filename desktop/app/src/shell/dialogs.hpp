#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace quirevane::shell {

// Native dialogs, modal to `parent`. Each answers once through `done` on the main thread.
using DialogDone = std::function<void(nlohmann::json result)>;

// options: title, defaultPath, directory, multiple, filters [{name, extensions}].
// Result: the picked path, a list of them with `multiple`, or null when cancelled.
void show_open_dialog(GtkWindow* parent, const nlohmann::json& options, DialogDone done);
// options: title, defaultPath, filters. Result: the chosen path or null.
void show_save_dialog(GtkWindow* parent, const nlohmann::json& options, DialogDone done);
// title, kind ("info", "warning", "error"), buttons ("Ok", "OkCancel", "YesNo").
// Result: "Ok", "Cancel", "Yes" or "No".
void show_message_dialog(GtkWindow* parent, const std::string& message, const nlohmann::json& options,
                         DialogDone done);

}  // namespace quirevane::shell
