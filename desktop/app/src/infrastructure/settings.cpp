#include "infrastructure/settings.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <system_error>
#include <tuple>
#include <utility>

#include "common/file_io.hpp"
#include "common/utf8_text.hpp"
#include "infrastructure/logging.hpp"
#include "infrastructure/platform.hpp"
#include "records/json/json_io.hpp"

namespace quirevane::infrastructure {

// settings.json as an earlier or later version may have left it: a key it lacks takes its default,
// so adding a setting never resets the ones the user made. Every other rule of the record holds.
struct StoredUserSettings : records::UserSettings {};

}  // namespace quirevane::infrastructure

namespace quirevane::records {

template <>
struct RecordDescription<infrastructure::StoredUserSettings> {
    static constexpr auto descriptor = [] {
        const auto& strict = RecordDescription<UserSettings>::descriptor;
        auto members = std::apply(
            [](auto... member) {
                ((member.presence =
                      member.presence == Presence::Required ? Presence::Defaulted : member.presence),
                 ...);
                return std::tuple{member...};
            },
            strict.members);
        return std::apply(
            [&](auto... member) {
                return describe<infrastructure::StoredUserSettings>(strict.name, member...);
            },
            members);
    }();
};

}  // namespace quirevane::records

namespace quirevane::infrastructure {
namespace fs = std::filesystem;
using quirevane::common::read_regular_file_within;
using quirevane::common::remove_abandoned_temporary_files;
using quirevane::common::write_file_atomically;

namespace {

// A settings record is a few hundred bytes; a file past this bound is no record of ours, and is
// not read to find that out.
constexpr std::size_t kLargestSettingsFile = 1024 * 1024;

std::expected<void, AppError> write_settings_file(const fs::path& path,
                                                  const records::UserSettings& settings) {
    if (auto written = write_file_atomically(path, records::write_pretty(settings)); !written) {
        return std::unexpected(io_error_from(written.error()));
    }
    return {};
}

// Why a save could not write the file, in words the user can act on: a folder in the file's
// place, else the file and the system's reason.
AppError save_failure(const fs::path& path, const AppError& error) {
    std::error_code no_entry;
    if (fs::is_directory(path, no_entry)) {
        return {AppErrorKind::Io,
                fmt::format("{} is a folder, not a settings file: move it away and save again",
                            platform::path_to_utf8(path))};
    }
    return {AppErrorKind::Io, fmt::format("cannot write {}: {}", platform::path_to_utf8(path), error.detail)};
}

}  // namespace

UserSettingsState::UserSettingsState(fs::path settings_path, records::UserSettings settings)
    : settings_path_(std::move(settings_path)), settings_(std::move(settings)) {}

records::UserSettings UserSettingsState::get_settings() const {
    std::shared_lock lock(settings_lock_);
    return settings_;
}

std::expected<void, AppError> UserSettingsState::save_settings(records::UserSettings settings) {
    {
        std::unique_lock lock(settings_lock_);
        settings_ = std::move(settings);
    }
    // Overlapping saves take turns at the file, and each writes the record in force when its
    // turn comes, so the file ends with the settings that memory ends with.
    std::scoped_lock file_turn(file_lock_);
    if (auto written = write_settings_file(settings_path_, get_settings()); !written)
        return std::unexpected(save_failure(settings_path_, written.error()));
    return {};
}

std::expected<std::shared_ptr<UserSettingsState>, AppError> load_user_settings_from(
    const fs::path& data_dir) {
    const fs::path path = data_dir / "settings.json";
    std::error_code error;
    fs::create_directories(data_dir, error);
    if (error) return std::unexpected(io_error_from(error));
    // Nothing writes the file yet: any temporary file of it is left by a run that ended while saving.
    remove_abandoned_temporary_files(path);

    // A file that is missing gets the defaults; one that cannot be looked up or read (no
    // permission, an I/O error) is left where it is, and the defaults serve in memory.
    const auto unreadable = [&](const std::error_code& reason) {
        auto state = std::make_shared<UserSettingsState>(path, records::default_user_settings());
        state->set_file_unreadable(reason.message());
        return state;
    };
    const fs::file_status status = fs::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory) return unreadable(error);
    if (!fs::exists(status)) {
        auto defaults = records::default_user_settings();
        if (auto written = write_settings_file(path, defaults); !written)
            return std::unexpected(written.error());
        return std::make_shared<UserSettingsState>(path, std::move(defaults));
    }

    // A folder cannot be replaced by a file: it stays where it is, the defaults stand in memory,
    // and every save fails until it is moved away.
    if (fs::is_directory(status)) {
        auto state = std::make_shared<UserSettingsState>(path, records::default_user_settings());
        state->set_folder_in_the_way();
        return state;
    }
    // Anything else that is no regular file (a pipe, a device) is not read, which could wait
    // forever, and a file larger than any settings record is not read at all: both are kept aside
    // below like a file without a record.
    std::optional<std::string> broken_because;
    if (fs::is_regular_file(status)) {
        auto content = read_regular_file_within(path, kLargestSettingsFile);
        if (content) {
            // A file that only lacks keys is not rewritten. Bytes that are not UTF-8 make no record;
            // a NUL byte is valid UTF-8 (a crash can leave some) and the JSON reader refuses it.
            if (quirevane::common::is_valid_utf8(*content)) {
                auto settings = records::read_from_text<StoredUserSettings>(*content);
                if (settings)
                    return std::make_shared<UserSettingsState>(path,
                                                               records::UserSettings(std::move(*settings)));
            }
        } else if (content.error() == std::errc::file_too_large) {
            broken_because = fmt::format("larger than {} bytes", kLargestSettingsFile);
        } else {
            return unreadable(content.error());
        }
    }

    // A file that is not a valid record is kept under another name, so that nothing the user
    // wrote is lost, and the defaults take its place.
    const fs::path kept =
        path.parent_path() /
        fmt::format("settings.json.broken-{:%Y%m%dT%H%M%SZ}",
                    std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    fs::rename(path, kept, error);
    if (error) return std::unexpected(io_error_from(error));
    auto defaults = records::default_user_settings();
    if (auto written = write_settings_file(path, defaults); !written) return std::unexpected(written.error());
    auto state = std::make_shared<UserSettingsState>(path, std::move(defaults));
    state->set_broken_file_kept_as(kept, std::move(broken_because));
    return state;
}

void UserSettingsState::warn_about_broken_file() const {
    if (folder_in_the_way_) {
        log_target("quirevane")
            ->warn(
                "{} is a folder, not a settings file: left it in place and started with the default "
                "settings, which cannot be saved until it is moved away",
                platform::path_to_utf8(settings_path_));
    }
    if (unreadable_file_error_) {
        log_target("quirevane")
            ->warn("{} could not be read ({}): left it in place and started with the default settings",
                   platform::path_to_utf8(settings_path_), *unreadable_file_error_);
    }
    if (!broken_file_kept_as_) return;
    log_target("quirevane")
        ->warn(
            "settings.json was not a valid settings record{}: kept it as {} and started with the default "
            "settings",
            broken_file_reason_ ? fmt::format(" ({})", *broken_file_reason_) : std::string(),
            platform::path_to_utf8(*broken_file_kept_as_));
}

std::expected<std::shared_ptr<UserSettingsState>, AppError> load_user_settings() {
    auto folder = platform::app_data_dir();
    if (!folder) {
        return std::unexpected(
            AppError{AppErrorKind::Internal, "Unable to determine data directory for settings"});
    }
    return load_user_settings_from(*folder);
}

}  // namespace quirevane::infrastructure
