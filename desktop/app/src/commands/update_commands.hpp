#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "commands/dispatcher.hpp"
#include "records/command_results.hpp"
#include "updates/updater.hpp"

namespace quirevane::commands {

// What the two update commands need of the program.
struct UpdateEnvironment {
    // The updater of the application, built afresh for each call.
    std::function<std::expected<updates::Updater, std::string>()> get_updater;
    // Replaces the process with `executable`; returns only on failure, with its text.
    std::function<std::string(const std::filesystem::path& executable)> restart;
    // False for a build whose update address is a placeholder: the check then asks nothing and
    // answers at once that there is no update server.
    bool names_update_server = true;
};

// The check's answer in a build that names no update server: a success without an update, so no
// automatic check ever reports a failure, and the manual check can say why nothing was found.
inline constexpr std::string_view kNoUpdateServer = "This build has no update server";

// The bodies of check_for_updates and install_update. install_update returns only on failure:
// after a successful install the process is restarted.
records::UpdateCheckResult check_for_updates(const UpdateEnvironment& environment);
records::InstallUpdateResult install_update(const UpdateEnvironment& environment);

// check_for_updates, install_update.
void register_update_commands(CommandTable& table);

}  // namespace quirevane::commands
