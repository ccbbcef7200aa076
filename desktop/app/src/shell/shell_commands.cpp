// The bodies of the shell commands that the pages use, found by name in one table. Each runs on
// the main thread after the permission check; every other granted command answers that it is not
// available.
#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "infrastructure/platform.hpp"
#include "records/invocation.hpp"
#include "shell/dialogs.hpp"
#include "shell/main_thread.hpp"
#include "shell/process_control.hpp"
#include "shell/web_window.hpp"
#include "shell/window_shell.hpp"

namespace quirevane::shell {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;
using Result = std::expected<Json, std::string>;

}  // namespace

// One invocation of a shell command as its body sees it.
struct ShellCall {
    WindowShell& shell;
    WebWindow& window;
    const std::string& command;
    const records::InvocationArguments& args;
    // Held by value so that a dialog callback can copy it and answer later. The call itself lives
    // on the stack of run_shell_command, so a callback must not keep a reference to it.
    InvokeReply reply;

    // Results are small values: a tree is written for them.
    void answer(const Result& result) const {
        // The replace handler puts a replacement character where a string holds invalid UTF-8,
        // such as an odd file name; the default handler would throw.
        if (result)
            reply(result->dump(-1, ' ', false, Json::error_handler_t::replace));
        else
            reply(std::unexpected(result.error()));
    }

    template <class T>
    std::expected<T, std::string> argument(std::string_view key) const {
        return records::read_required_argument<T>(args, command, key);
    }
};

namespace {

// The Documents folder of the XDG user dirs, else ~/Documents: a home without user-dirs still
// has a Documents folder to propose (the settings page's default output folder).
std::optional<fs::path> documents_folder() {
    namespace platform = infrastructure::platform;
    if (auto documents = platform::documents_dir()) return documents;
    if (auto home = platform::home_dir()) return *home / "Documents";
    return std::nullopt;
}

// Names are compared exactly, so "home" is unknown while "Home" is found. AppData and Temp come
// from the folders passed in, the others from the platform. An empty result covers both an unknown
// name and a folder the platform cannot name.
std::optional<fs::path> known_directory(const std::string& name, const ScopeFolders& folders) {
    namespace platform = infrastructure::platform;
    if (name == "Document") return documents_folder();
    if (name == "Download") return platform::downloads_dir();
    if (name == "Home") return platform::home_dir();
    if (name == "AppData") return folders.app_data;
    if (name == "Temp") return folders.temp;
    return std::nullopt;
}

Result file_status(const std::string& path_text) {
    std::error_code error;
    fs::path path(path_text);
    // Looks at the link itself, while status() follows it, so a link to a regular file reports
    // both isFile and isSymlink. The error tested below is that of the second call, which
    // overwrites the first.
    auto link_status = fs::symlink_status(path, error);
    auto status = fs::status(path, error);
    if (error)
        return std::unexpected(fmt::format("failed to get metadata of {}: {}", path_text, error.message()));
    auto size = fs::is_regular_file(status) ? fs::file_size(path, error) : 0;
    // Reuses error, so from here on it tells whether the time could be read; if not, mtime becomes
    // null. The time is converted from the file clock to the system clock and given in
    // milliseconds since the Unix epoch: 1.5 seconds after it gives 1500.
    auto modified = fs::last_write_time(path, error);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::file_clock::to_sys(modified).time_since_epoch())
                      .count();
    return Json{{"size", size},
                {"isFile", fs::is_regular_file(status)},
                {"isDirectory", fs::is_directory(status)},
                {"isSymlink", fs::is_symlink(link_status)},
                {"mtime", error ? Json(nullptr) : Json(millis)}};
}

// A value the dialogs read a few keys of, as a small tree; anything but an object counts as none.
Json small_object(std::optional<std::string_view> text) {
    // A missing value and text that cannot be parsed also end up as an empty object, so the
    // dialogs can look up keys without checking the kind of value first.
    if (!text) return Json::object();
    auto value = records::read_argument_text<Json>(*text);
    return value && value->is_object() ? std::move(*value) : Json::object();
}

}  // namespace

// The command bodies share one signature so that the table can hold plain function pointers. Those
// with required arguments read them first and answer with the first error before they act. A body
// either answers itself, hands a copy of the reply to a callback, or ends the process.
struct ShellCommands {
    using Body = void (*)(const ShellCall&);

    // A listener is recorded under window label, event name and the id the page sent.
    // event_unlisten has to be given the same event and id from the same window to remove it.
    static void event_listen(const ShellCall& call) {
        auto event = call.argument<std::string>("event");
        if (!event) return call.answer(std::unexpected(event.error()));
        auto id = call.argument<std::uint64_t>("eventId");
        if (!id) return call.answer(std::unexpected(id.error()));
        auto added = call.shell.events_.add_page_listener(call.window.label, *event, *id);
        call.answer(added ? Result(nullptr) : std::unexpected(added.error()));
    }

    // Answers null once the arguments are read, whether or not such a listener was registered.
    static void event_unlisten(const ShellCall& call) {
        auto event = call.argument<std::string>("event");
        if (!event) return call.answer(std::unexpected(event.error()));
        auto id = call.argument<std::uint64_t>("eventId");
        if (!id) return call.answer(std::unexpected(id.error()));
        call.shell.events_.remove_page_listener(call.window.label, *event, *id);
        call.answer(nullptr);
    }

    // The payload travels on as the text the page sent.
    static void emit(const ShellCall& call, std::optional<std::string> target) {
        auto event = call.argument<std::string>("event");
        if (!event) return call.answer(std::unexpected(event.error()));
        // The text is copied into a string of its own without being parsed. A call without a
        // payload sends the JSON text null.
        const auto payload = call.args.find("payload");
        auto emitted = call.shell.events_.emit_from_window(call.window.label, std::move(target), *event,
                                                           payload ? std::string(*payload) : "null");
        call.answer(emitted ? Result(nullptr) : std::unexpected(emitted.error()));
    }

    static void event_emit(const ShellCall& call) { emit(call, std::nullopt); }

    // The target is read before emit() reads the event, so a call lacking both reports the target.
    static void event_emit_to(const ShellCall& call) {
        auto target = call.argument<std::string>("target");
        if (!target) return call.answer(std::unexpected(target.error()));
        emit(call, std::move(*target));
    }

    static void window_destroy(const ShellCall& call) {
        // After the reply: the page's promise settles before its window goes.
        call.answer(nullptr);
        // The task runs after this body has returned, so it captures a copy of the label and not
        // the call or its window. The shell is captured as a pointer and has to outlive the task.
        post_to_main_thread(
            [shell = &call.shell, label = call.window.label] { (void)shell->close_window(label); });
    }

    static void window_title(const ShellCall& call) {
        // GTK gives a null pointer for a window without a title, which becomes an empty string
        // here.
        call.answer(Json(gtk_window_get_title(call.window.window) ?: ""));
    }

    static void app_version(const ShellCall& call) {
        call.answer(Json(call.shell.context_.identity.version));
    }
    static void app_name(const ShellCall& call) {
        call.answer(Json(call.shell.context_.identity.product_name));
    }
    static void app_identifier(const ShellCall& call) {
        call.answer(Json(call.shell.context_.identity.identifier));
    }

    static void dialog_open(const ShellCall& call) {
        // What the user picks in an open dialog becomes readable for the rest of the run.
        show_open_dialog(call.window.window, small_object(call.args.find("options")),
                         [shell = &call.shell, call_answer = call.reply](Json picked) {
                             // One picked path arrives as a string, several as an array; any other
                             // value adds nothing and is passed on as it is. The paths are added
                             // before the reply goes out, so a page that asks for a picked file's
                             // status right after the answer finds it allowed.
                             if (picked.is_string()) shell->path_scope_.add_picked(picked.get<std::string>());
                             if (picked.is_array())
                                 for (const auto& path : picked)
                                     shell->path_scope_.add_picked(path.get<std::string>());
                             call_answer(picked.dump(-1, ' ', false, Json::error_handler_t::replace));
                         });
    }

    // Unlike in dialog_open, the chosen path is not added to the path scope, so picking a save
    // target does not by itself allow shell:fs.stat on it.
    static void dialog_save(const ShellCall& call) {
        show_save_dialog(call.window.window, small_object(call.args.find("options")),
                         [call_answer = call.reply](Json picked) {
                             call_answer(picked.dump(-1, ' ', false, Json::error_handler_t::replace));
                         });
    }

    static void dialog_message(const ShellCall& call) {
        auto message = call.argument<std::string>("message");
        if (!message) return call.answer(std::unexpected(message.error()));
        // The dialog's settings are read from the arguments as a whole, beside the message, and
        // not from an "options" value as in the open and save dialogs.
        show_message_dialog(call.window.window, *message, small_object(call.args.text()),
                            [call_answer = call.reply](Json pressed) {
                                call_answer(pressed.dump(-1, ' ', false, Json::error_handler_t::replace));
                            });
    }

    static void opener_open_url(const ShellCall& call) {
        auto url = call.argument<std::string>("url");
        if (!url) return call.answer(std::unexpected(url.error()));
        // The check comes before the platform call, so a refused address is never handed to
        // another program.
        if (!call.shell.url_scope_.allows(*url))
            return call.answer(std::unexpected(fmt::format("url not allowed: {}", *url)));
        auto opened = infrastructure::platform::open_address(*url);
        call.answer(opened ? Result(nullptr) : std::unexpected(opened.error()));
    }

    static void opener_reveal_item_in_dir(const ShellCall& call) {
        auto path = call.argument<std::string>("path");
        if (!path) return call.answer(std::unexpected(path.error()));
        auto revealed = infrastructure::platform::reveal_in_file_manager(*path);
        call.answer(revealed ? Result(nullptr) : std::unexpected(revealed.error()));
    }

    static void path_resolve_directory(const ShellCall& call) {
        auto name = call.argument<std::string>("directory");
        if (!name) return call.answer(std::unexpected(name.error()));
        auto folder = known_directory(*name, call.shell.options_.scope_folders);
        // A known name whose folder cannot be found gets the same error as an unknown name, and an
        // empty path counts as not found.
        if (!folder || folder->empty())
            return call.answer(std::unexpected(fmt::format("unknown path: {}", *name)));
        call.answer(Json(infrastructure::platform::path_to_utf8(*folder)));
    }

    static void path_join(const ShellCall& call) {
        auto parts = call.argument<std::vector<std::string>>("paths");
        if (!parts) return call.answer(std::unexpected(parts.error()));
        fs::path joined;
        // An absolute part replaces what was joined before it: "/a" and "/b" give "/b". The result
        // is then tidied as text without looking at the disk, so "/a", "b" and "../c" give "/a/c",
        // even if "b" is a symbolic link. An empty list gives an empty path.
        for (const auto& part : *parts) joined /= part;
        call.answer(Json(infrastructure::platform::path_to_utf8(joined.lexically_normal())));
    }

    static void fs_stat(const ShellCall& call) {
        auto path = call.argument<std::string>("path");
        if (!path) return call.answer(std::unexpected(path.error()));
        // Refused before file_status runs, so the answer is "forbidden path" and not a metadata
        // error, even when the file is missing.
        if (!call.shell.path_scope_.allows(*path))
            return call.answer(std::unexpected(fmt::format("forbidden path: {}", *path)));
        call.answer(file_status(*path));
    }

    static void process_exit(const ShellCall& call) {
        // The outer value says whether the argument could be read, the inner one whether it was
        // given. In both failing cases the code is 0. The page gets no answer, because
        // exit_process does not return.
        auto code = records::read_optional_argument<std::int32_t>(call.args, call.command, "code");
        exit_process(code && *code ? **code : 0);
    }

    static void process_restart(const ShellCall& call) {
        // Coming back from this call means the restart failed, so there is always an error to
        // read. After a successful restart the page that asked is gone.
        auto restarted = restart_process();
        call.answer(std::unexpected(restarted.error()));
    }

    // Built once, on the first call. The keys have the same "shell:module.command" form as those
    // of the permission table, and a body added here also needs a permission that names its
    // command, since the permission check comes first.
    static const std::map<std::string, Body, std::less<>>& table() {
        static const std::map<std::string, Body, std::less<>> bodies = {
            {"shell:event.listen", event_listen},
            {"shell:event.unlisten", event_unlisten},
            {"shell:event.emit", event_emit},
            {"shell:event.emit_to", event_emit_to},
            {"shell:window.destroy", window_destroy},
            {"shell:window.title", window_title},
            {"shell:app.version", app_version},
            {"shell:app.name", app_name},
            {"shell:app.identifier", app_identifier},
            {"shell:dialog.open", dialog_open},
            {"shell:dialog.save", dialog_save},
            {"shell:dialog.message", dialog_message},
            {"shell:opener.open_url", opener_open_url},
            {"shell:opener.reveal_item_in_dir", opener_reveal_item_in_dir},
            {"shell:path.resolve_directory", path_resolve_directory},
            {"shell:path.join", path_join},
            {"shell:fs.stat", fs_stat},
            {"shell:process.exit", process_exit},
            {"shell:process.restart", process_restart},
        };
        return bodies;
    }
};

void WindowShell::run_shell_command(WebWindow& window, const std::string& command,
                                    const records::InvocationArguments& args, InvokeReply reply) {
    // The reply moves into the call, which lives until the body returns. A command without a body
    // is still answered, with an error, so the page is not left waiting.
    const ShellCall call{*this, window, command, args, std::move(reply)};
    const auto& bodies = ShellCommands::table();
    if (const auto body = bodies.find(command); body != bodies.end()) return body->second(call);
    call.answer(std::unexpected(fmt::format("{} is not available in this program", command)));
}

}  // namespace quirevane::shell
