// The bodies of the shell commands that the pages use. Each runs on the main thread after the
// permission check; every other granted command answers that it is not available.
#include <fmt/format.h>

#include <filesystem>

#include "infrastructure/platform.hpp"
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

std::string compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::expected<std::string, std::string> text_argument(const std::string& command, const Json& args,
                                                      const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string())
        return std::unexpected(
            fmt::format("invalid args `{}` for command `{}`: expected a string", key, command));
    return it->get<std::string>();
}

std::expected<std::uint64_t, std::string> id_argument(const std::string& command, const Json& args,
                                                      const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_number_unsigned())
        return std::unexpected(
            fmt::format("invalid args `{}` for command `{}`: expected a whole number", key, command));
    return it->get<std::uint64_t>();
}

Json payload_of(const Json& args) {
    return args.contains("payload") ? args["payload"] : Json(nullptr);
}

std::optional<fs::path> known_directory(const std::string& name, const ScopeFolders& folders) {
    namespace platform = infrastructure::platform;
    if (name == "Document") return platform::documents_dir();
    if (name == "Download") return platform::downloads_dir();
    if (name == "Home") return platform::home_dir();
    if (name == "AppData") return folders.app_data;
    if (name == "Temp") return folders.temp;
    return std::nullopt;
}

Result file_status(const std::string& path_text) {
    std::error_code error;
    fs::path path(path_text);
    auto link_status = fs::symlink_status(path, error);
    auto status = fs::status(path, error);
    if (error)
        return std::unexpected(fmt::format("failed to get metadata of {}: {}", path_text, error.message()));
    auto size = fs::is_regular_file(status) ? fs::file_size(path, error) : 0;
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

}  // namespace

void WindowShell::run_shell_command(WebWindow& window, const std::string& command, const Json& args,
                                    InvokeReply reply) {
    auto answer = [reply](Result result) {
        if (result)
            reply(compact(*result));
        else
            reply(std::unexpected(result.error()));
    };
    const std::string label = window.label;

    if (command == "shell:event.listen" || command == "shell:event.unlisten") {
        auto event = text_argument(command, args, "event");
        auto id = id_argument(command, args, "eventId");
        if (!event) return answer(std::unexpected(event.error()));
        if (!id) return answer(std::unexpected(id.error()));
        if (command == "shell:event.unlisten") {
            events_.remove_page_listener(label, *event, *id);
            return answer(nullptr);
        }
        auto added = events_.add_page_listener(label, *event, *id);
        return answer(added ? Result(nullptr) : std::unexpected(added.error()));
    }
    if (command == "shell:event.emit" || command == "shell:event.emit_to") {
        auto event = text_argument(command, args, "event");
        if (!event) return answer(std::unexpected(event.error()));
        std::optional<std::string> target;
        if (command == "shell:event.emit_to") {
            auto to = text_argument(command, args, "target");
            if (!to) return answer(std::unexpected(to.error()));
            target = *to;
        }
        auto emitted = events_.emit_from_window(label, target, *event, payload_of(args));
        return answer(emitted ? Result(nullptr) : std::unexpected(emitted.error()));
    }
    if (command == "shell:window.destroy") {
        // After the reply: the page's promise settles before its window goes.
        answer(nullptr);
        post_to_main_thread([this, label] { (void)close_window(label); });
        return;
    }
    if (command == "shell:window.title") return answer(Json(gtk_window_get_title(window.window) ?: ""));
    if (command == "shell:app.version") return answer(Json(context_.identity.version));
    if (command == "shell:app.name") return answer(Json(context_.identity.product_name));
    if (command == "shell:app.identifier") return answer(Json(context_.identity.identifier));

    if (command == "shell:dialog.open" || command == "shell:dialog.save") {
        auto options = args.value("options", Json::object());
        if (!options.is_object()) options = Json::object();
        const bool opening = command == "shell:dialog.open";
        auto done = [this, answer, opening](Json picked) {
            // What the user picks in an open dialog becomes readable for the rest of the run.
            if (opening && picked.is_string()) path_scope_.add_picked(picked.get<std::string>());
            if (opening && picked.is_array())
                for (const auto& path : picked) path_scope_.add_picked(path.get<std::string>());
            answer(std::move(picked));
        };
        if (opening)
            show_open_dialog(window.window, options, std::move(done));
        else
            show_save_dialog(window.window, options, std::move(done));
        return;
    }
    if (command == "shell:dialog.message") {
        auto message = text_argument(command, args, "message");
        if (!message) return answer(std::unexpected(message.error()));
        show_message_dialog(window.window, *message, args,
                            [answer](Json pressed) { answer(std::move(pressed)); });
        return;
    }

    if (command == "shell:opener.open_url") {
        auto url = text_argument(command, args, "url");
        if (!url) return answer(std::unexpected(url.error()));
        if (!url_scope_.allows(*url))
            return answer(std::unexpected(fmt::format("url not allowed: {}", *url)));
        auto opened = infrastructure::platform::open_address(*url);
        return answer(opened ? Result(nullptr) : std::unexpected(opened.error()));
    }
    if (command == "shell:opener.reveal_item_in_dir") {
        auto path = text_argument(command, args, "path");
        if (!path) return answer(std::unexpected(path.error()));
        auto revealed = infrastructure::platform::reveal_in_file_manager(*path);
        return answer(revealed ? Result(nullptr) : std::unexpected(revealed.error()));
    }

    if (command == "shell:path.resolve_directory") {
        auto name = text_argument(command, args, "directory");
        if (!name) return answer(std::unexpected(name.error()));
        auto folder = known_directory(*name, options_.scope_folders);
        if (!folder || folder->empty())
            return answer(std::unexpected(fmt::format("unknown path: {}", *name)));
        return answer(Json(infrastructure::platform::path_to_utf8(*folder)));
    }
    if (command == "shell:path.join") {
        auto parts = args.find("paths");
        if (parts == args.end() || !parts->is_array())
            return answer(std::unexpected(
                fmt::format("invalid args `paths` for command `{}`: expected a list", command)));
        fs::path joined;
        for (const auto& part : *parts) {
            if (!part.is_string())
                return answer(std::unexpected(
                    fmt::format("invalid args `paths` for command `{}`: expected strings", command)));
            joined /= part.get<std::string>();
        }
        return answer(Json(infrastructure::platform::path_to_utf8(joined.lexically_normal())));
    }

    if (command == "shell:fs.stat") {
        auto path = text_argument(command, args, "path");
        if (!path) return answer(std::unexpected(path.error()));
        if (!path_scope_.allows(*path))
            return answer(std::unexpected(fmt::format("forbidden path: {}", *path)));
        return answer(file_status(*path));
    }

    if (command == "shell:process.exit") {
        auto code = args.value("code", 0);
        exit_process(code);
    }
    if (command == "shell:process.restart") {
        auto restarted = restart_process();
        return answer(std::unexpected(restarted.error()));
    }

    answer(std::unexpected(fmt::format("{} is not available in this program", command)));
}

}  // namespace quirevane::shell
