#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "infrastructure/app_error.hpp"
#include "records/user_settings.hpp"

namespace quirevane::infrastructure {

// The one current UserSettings of the process and its file settings.json. Readers get copies;
// the lock is held only while a record is copied in or out, never during file work.
class UserSettingsState {
public:
    UserSettingsState(std::filesystem::path settings_path, records::UserSettings settings);

    // A copy of the current settings.
    records::UserSettings get_settings() const;

    // Replaces the settings in memory, then rewrites settings.json. A failed write is an Io
    // error that names the file and why (a folder in its place, no permission); the new settings
    // stay in force in memory all the same.
    std::expected<void, AppError> save_settings(records::UserSettings settings);

    const std::filesystem::path& settings_path() const { return settings_path_; }

    // Where an unreadable settings.json was moved at load, when it was, and why when the content
    // alone does not tell (it was too large to be read).
    const std::optional<std::filesystem::path>& broken_file_kept_as() const { return broken_file_kept_as_; }
    void set_broken_file_kept_as(std::filesystem::path path,
                                 std::optional<std::string> reason = std::nullopt) {
        broken_file_kept_as_ = std::move(path);
        broken_file_reason_ = std::move(reason);
    }

    // Whether a folder stood at the settings path at load; it was left in place.
    bool folder_in_the_way() const { return folder_in_the_way_; }
    void set_folder_in_the_way() { folder_in_the_way_ = true; }

    // Why settings.json could not be read at load, when it could not; it was left in place.
    void set_file_unreadable(std::string reason) { unreadable_file_error_ = std::move(reason); }

    // Logs the warning that names the kept broken file, the folder in the way or the file that
    // could not be read, when there is one. Start-up calls it once logging is configured, since the settings
    // are loaded before.
    void warn_about_broken_file() const;

private:
    std::filesystem::path settings_path_;
    std::optional<std::filesystem::path> broken_file_kept_as_;
    std::optional<std::string> broken_file_reason_;
    bool folder_in_the_way_ = false;
    std::optional<std::string> unreadable_file_error_;
    mutable std::shared_mutex settings_lock_;
    records::UserSettings settings_;
    std::mutex file_lock_;  // keeps overlapping saves from interleaving their file writes
};

// <data_dir>/settings.json: creates the folder, writes the defaults when the file is missing.
// A file whose content is not a valid record (bytes that are not UTF-8 included, or more than 1 MiB,
// which is not read), or an entry that is no file nor folder (a pipe), is moved aside to
// settings.json.broken-<UTC time> (kept for the user) and the defaults are written in its place. A folder
// there, or a file that cannot be looked up or read (no permission, an I/O error), is left alone and the
// defaults are used in memory.
std::expected<std::shared_ptr<UserSettingsState>, AppError> load_user_settings_from(
    const std::filesystem::path& data_dir);

// load_user_settings_from the roaming data folder's Mossfell; "Unable to determine data
// directory for settings" (Internal) when the platform knows none.
std::expected<std::shared_ptr<UserSettingsState>, AppError> load_user_settings();

}  // namespace quirevane::infrastructure
