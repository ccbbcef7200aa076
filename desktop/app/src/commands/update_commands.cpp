/*
 * Answers the two update commands by building an updater, asking it for a newer version and, for
 * an install, downloading it and restarting the process. Everything taken from the program comes
 * through UpdateEnvironment, which is filled from the call's managed states for each command. Both
 * bodies stop at the first step that fails and put the reason in their result record, so the page
 * receives a record even then. Nothing found by a check is kept for a later install.
 */
#include "commands/update_commands.hpp"

#include <fmt/format.h>

#include "infrastructure/logging.hpp"
#include "records/json/json_io.hpp"
#include "shell/process_control.hpp"

namespace quirevane::commands {

namespace {

auto log() {
    return infrastructure::log_target("quirevane");
}

// The first false marks the check itself as failed and the second says that no update was found;
// the version, notes and date stay empty.
records::UpdateCheckResult failed_check(std::string message) {
    return records::UpdateCheckResult{false, std::move(message), false, {}, {}, {}, {}};
}

records::InstallUpdateResult failed_install(std::string message) {
    return records::InstallUpdateResult{false, std::move(message)};
}

UpdateEnvironment program_environment(const CommandCall& call) {
    // The lambda below holds its own share of the configuration, so it stays alive for as long as
    // the environment does. A null configuration counts as naming a server: the check then goes on
    // to get_updater and reports that the updater is not configured, instead of claiming that the
    // build has no server.
    std::shared_ptr<const updates::UpdaterConfig> config = call.states.updater_config;
    return UpdateEnvironment{
        [config]() -> std::expected<updates::Updater, std::string> {
            if (!config) return std::unexpected("the updater is not configured");
            return updates::Updater::create(*config);
        },
        [](const std::filesystem::path& executable) { return shell::restart_process(executable).error(); },
        !config || !updates::names_no_update_server(*config),
    };
}

}  // namespace

records::UpdateCheckResult check_for_updates(const UpdateEnvironment& environment) {
    // Tested before an updater is built, so a build without a server can answer even where
    // building one would fail.
    if (!environment.names_update_server)
        return records::UpdateCheckResult{true, std::string(kNoUpdateServer), false, {}, {}, {}, {}};
    log()->info("Checking for updates...");
    auto updater = environment.get_updater();
    if (!updater) {
        log()->error("Failed to get updater: {}", updater.error());
        return failed_check(fmt::format("Updater not available: {}", updater.error()));
    }
    auto update = updater->check();
    if (!update) {
        log()->error("Failed to check for updates: {}", update.error());
        return failed_check(fmt::format("Failed to check for updates: {}", update.error()));
    }
    // Two layers are told apart here: the outer value says the check worked, the inner one whether
    // it found an update. An empty inner value is a success.
    if (!*update) {
        log()->info("No updates available");
        return records::UpdateCheckResult{true, "You're using the latest version", false, {}, {}, {}, {}};
    }
    const updates::Update& found = **update;
    log()->info("Update available: version {}", found.version);
    std::optional<std::string> date;
    if (found.date) date = records::format_update_date(*found.date);
    return records::UpdateCheckResult{true, "Update available", true, found.version, found.notes, date, {}};
}

records::InstallUpdateResult install_update(const UpdateEnvironment& environment) {
    log()->info("Installing update...");
    auto updater = environment.get_updater();
    if (!updater) {
        log()->error("Failed to get updater for installation: {}", updater.error());
        return failed_install(fmt::format("Updater not available: {}", updater.error()));
    }
    // The install asks again because it needs the update object itself, and the earlier check
    // handed the page only a record.
    auto update = updater->check();
    if (!update) {
        log()->error("Failed to check for updates before installing: {}", update.error());
        return failed_install(fmt::format("Failed to check for updates: {}", update.error()));
    }
    if (!*update) return failed_install("No updates available to install");

    log()->info("Downloading and installing update: version {}", (*update)->version);
    // Chunk lengths are added up here because the callback is given the length of one chunk, not
    // the running total.
    std::uint64_t received = 0;
    const auto on_chunk = [&received](std::uint64_t length, std::optional<std::uint64_t> total) {
        received += length;
        // A missing or zero total logs no progress, which also keeps the division from dividing by
        // zero. Multiplying first keeps the whole-number percentage useful: 512 of 2048 bytes
        // gives 51200 / 2048 = 25, where dividing first would give 0.
        if (total && *total > 0) log()->info("Update download progress: {}%", received * 100 / *total);
    };
    const auto on_finished = [] { log()->info("Update download completed"); };
    if (auto installed = updater->download_and_install(**update, on_chunk, on_finished); !installed) {
        log()->error("Failed to install update: {}", installed.error());
        return failed_install(fmt::format("Failed to install update: {}", installed.error()));
    }

    log()->info("Update installed successfully, restarting...");
    // Only a failed restart comes back: the new version is in place and starts next time.
    const std::string failure = environment.restart(*updater->installed_executable());
    log()->error("Failed to restart after the update: {}", failure);
    return failed_install(fmt::format(
        "Failed to install update: the update is installed, but the restart failed: {}", failure));
}

void register_update_commands(CommandTable& table) {
    register_command(table, "check_for_updates", CommandMode::Async,
                     [](const CommandCall& call) -> CommandOutcome {
                         // A failed check is still a successful command: its failure travels
                         // inside the JSON record, not as the command's error.
                         return records::write_compact(check_for_updates(program_environment(call)));
                     });
    register_command(table, "install_update", CommandMode::Async,
                     [](const CommandCall& call) -> CommandOutcome {
                         return records::write_compact(install_update(program_environment(call)));
                     });
}

}  // namespace quirevane::commands
