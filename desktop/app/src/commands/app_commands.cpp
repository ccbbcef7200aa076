/*
 * Answers calls about the user's settings, the device and the running build. Each handler turns
 * one call into JSON text or an error string, and register_app_commands ties it to the name that
 * callers send. The handlers keep no state of their own: the settings are reached through
 * call.states.user_settings, and the other answers come from free functions or fixed text.
 */
#include "commands/app_commands.hpp"

#include <fmt/format.h>

#include "commands/build_settings.hpp"
#include "commands/output_paths.hpp"
#include "infrastructure/device_fingerprint.hpp"
#include "infrastructure/settings.hpp"
#include "records/json/json_io.hpp"
#include "records/user_settings.hpp"

namespace quirevane::commands {

namespace {

CommandOutcome get_user_settings(const CommandCall& call) {
    return records::write_compact(call.states.user_settings->get_settings());
}

// An argument that cannot be read as UserSettings returns before anything is saved, with the
// reader's error text as it is. Only a failed save gets the "Failed to save settings: " prefix.
CommandOutcome save_user_settings(const CommandCall& call) {
    auto settings = read_argument<records::UserSettings>(call, "settings");
    if (!settings) return std::unexpected(std::move(settings.error()));
    if (auto saved = call.states.user_settings->save_settings(std::move(*settings)); !saved) {
        return std::unexpected(fmt::format("Failed to save settings: {}", saved.error()));
    }
    return json_result("Settings saved successfully");
}

CommandOutcome get_device_id(const CommandCall&) {
    auto id = infrastructure::get_or_create_device_id();
    if (!id) return std::unexpected(fmt::format("Failed to read device ID: {}", id.error()));
    return json_result(*id);
}

CommandOutcome health_check(const CommandCall&) {
    return json_result("Desktop app is running normally");
}

CommandOutcome get_app_version(const CommandCall&) {
    // The version is a string_view, so it is copied into a std::string for json_result.
    return json_result(std::string(build_settings().version));
}

// The folder a book is written to while the settings name none, absolute, as the settings page
// shows it.
CommandOutcome get_default_output_directory(const CommandCall&) {
    return json_result(default_output_dir().string());
}

}  // namespace

void register_app_commands(CommandTable& table) {
    register_command(table, "get_user_settings", CommandMode::Sync, get_user_settings);
    register_command(table, "save_user_settings", CommandMode::Sync, save_user_settings);
    register_command(table, "get_device_id", CommandMode::Sync, get_device_id);
    register_command(table, "health_check", CommandMode::Async, health_check);
    register_command(table, "get_app_version", CommandMode::Async, get_app_version);
    register_command(table, "get_default_output_directory", CommandMode::Sync, get_default_output_directory);
}

}  // namespace quirevane::commands
