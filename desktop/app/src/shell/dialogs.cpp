/*
 * Shows GTK file choosers and message boxes and reports the user's choice as JSON. Each show
 * function reads its options, builds the dialog, puts the callback and what the answer depends on
 * into a heap-allocated request, connects a response handler and returns without waiting. The
 * handler takes the request back, turns the response into a result, releases the dialog and calls
 * the callback. Text and boolean options of the wrong type count as absent.
 */
#include "shell/dialogs.hpp"

#include <filesystem>
#include <memory>

namespace quirevane::shell {

namespace {

std::string text_option(const nlohmann::json& options, const char* key) {
    // find gives end() for a value that is not an object, so null options are accepted too.
    auto it = options.find(key);
    return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool bool_option(const nlohmann::json& options, const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
}

void add_filters(GtkFileChooser* chooser, const nlohmann::json& options) {
    auto filters = options.find("filters");
    if (filters == options.end() || !filters->is_array()) return;
    for (const auto& filter : *filters) {
        // value() below throws on anything but an object, so other elements are skipped first.
        if (!filter.is_object()) continue;
        auto* file_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(file_filter, text_option(filter, "name").c_str());
        for (const auto& extension : filter.value("extensions", nlohmann::json::array()))
            if (extension.is_string())
                gtk_file_filter_add_pattern(file_filter, ("*." + extension.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(chooser, file_filter);  // takes the floating reference
    }
}

void apply_default_path(GtkFileChooser* chooser, const nlohmann::json& options, bool saving) {
    auto default_path = text_option(options, "defaultPath");
    if (default_path.empty()) return;
    std::filesystem::path path(default_path);
    // With the error code, a path that cannot be examined counts as no folder instead of throwing.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (saving) {
        // For "/home/reports/may.json" the dialog opens in "/home/reports" with "may.json" as the
        // name; the file need not exist yet.
        if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    }
}

// Carries what on_chooser_response needs; show_chooser creates it and that handler frees it.
struct ChooserRequest {
    GtkFileChooserNative* dialog;
    bool multiple;
    DialogDone done;
};

void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<ChooserRequest> request(static_cast<ChooserRequest*>(data));
    nlohmann::json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        if (request->multiple) {
            result = nlohmann::json::array();
            // The list and its strings both belong to the caller, hence the full free below.
            GSList* names = gtk_file_chooser_get_filenames(chooser);
            for (GSList* item = names; item; item = item->next)
                result.push_back(static_cast<char*>(item->data));
            g_slist_free_full(names, g_free);
        } else if (g_autofree char* name = gtk_file_chooser_get_filename(chooser)) {
            // Without a file name the result stays null, as after a cancel.
            result = name;
        }
    }
    request->done(std::move(result));
    // The parent window does not own a native dialog, so this drops the reference from its
    // creation; it must come after the names have been read from the dialog.
    g_object_unref(request->dialog);
}

void show_chooser(GtkWindow* parent, const nlohmann::json& options, GtkFileChooserAction action,
                  DialogDone done) {
    const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    auto title = text_option(options, "title");
    auto* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent, action,
                                               nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    // Saving names one target, so "multiple" is ignored there. The value is kept in the request
    // because it decides between a list and a single path.
    const bool multiple = !saving && bool_option(options, "multiple");
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, options);
    apply_default_path(chooser, options, saving);
    auto* request = new ChooserRequest{dialog, multiple, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), request);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct MessageRequest {
    std::string buttons;
    DialogDone done;
};

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
    std::unique_ptr<MessageRequest> request(static_cast<MessageRequest*>(data));
    // Closing the window gives a delete response, which ends up as "No" or "Cancel", but as "Ok"
    // when that is the only button.
    const bool accepted = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
    std::string answer;
    if (request->buttons == "YesNo")
        answer = accepted ? "Yes" : "No";
    else if (request->buttons == "OkCancel")
        answer = accepted ? "Ok" : "Cancel";
    else
        answer = "Ok";
    // Destroyed before the callback runs, so the callback can open another dialog without this one
    // still on screen.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    request->done(answer);
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const nlohmann::json& options, DialogDone done) {
    show_chooser(parent, options,
                 bool_option(options, "directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                   : GTK_FILE_CHOOSER_ACTION_OPEN,
                 std::move(done));
}

void show_save_dialog(GtkWindow* parent, const nlohmann::json& options, DialogDone done) {
    show_chooser(parent, options, GTK_FILE_CHOOSER_ACTION_SAVE, std::move(done));
}

void show_message_dialog(GtkWindow* parent, const std::string& message, const nlohmann::json& options,
                         DialogDone done) {
    auto kind = text_option(options, "kind");
    auto type = kind == "error"     ? GTK_MESSAGE_ERROR
                : kind == "warning" ? GTK_MESSAGE_WARNING
                                    : GTK_MESSAGE_INFO;
    auto buttons = text_option(options, "buttons");
    // A missing or unknown value gives a single OK button; the names tested here must stay the
    // same as in on_message_response, which words the answer.
    auto button_set = buttons == "YesNo"      ? GTK_BUTTONS_YES_NO
                      : buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                                              : GTK_BUTTONS_OK;
    // The text is shown as plain text, never as markup.
    auto* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        button_set, "%s", message.c_str());
    auto title = text_option(options, "title");
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto* request = new MessageRequest{buttons, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), request);
    gtk_widget_show_all(dialog);
}

}  // namespace quirevane::shell
