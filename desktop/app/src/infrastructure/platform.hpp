#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Every folder lookup and every hand-over to the desktop (file manager, default browser) goes
// through here, so a port replaces only this module. Lookups honour HOME and XDG_* at each call.
namespace quirevane::infrastructure::platform {

// The per-user folder of the application's own files (config.toml, settings.json, .device_id,
// the database, the file store), under the roaming data folder.
inline constexpr std::string_view app_data_folder_name = "Mossfell";
// The folder of the log under the local data folder, and the log file's name.
inline constexpr std::string_view app_identifier = "Mossfell.Quirevane";
inline constexpr std::string_view product_name = "Quirevane";

std::optional<std::filesystem::path> home_dir();          // $HOME
std::optional<std::filesystem::path> roaming_data_dir();  // $XDG_DATA_HOME, else ~/.local/share
std::optional<std::filesystem::path> local_data_dir();    // the same folder on this platform
std::optional<std::filesystem::path> user_config_dir();   // $XDG_CONFIG_HOME, else ~/.config
std::optional<std::filesystem::path> downloads_dir();     // XDG user dir, none when not set
std::optional<std::filesystem::path> documents_dir();     // XDG user dir, none when not set
std::optional<std::filesystem::path> executable_path();   // this process's executable

// roaming_data_dir() / "Mossfell".
std::optional<std::filesystem::path> app_data_dir();
// local_data_dir() / "Mossfell.Quirevane" / "logs" / "Quirevane.log".
std::optional<std::filesystem::path> log_file_path();

// A path as UTF-8 text, every byte that is not UTF-8 replaced by U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

// Shows the entry selected in the file manager (its parent folder opened): the path is made
// canonical first, then the desktop's file manager is asked over D-Bus, else the parent folder
// is opened with its default application. Does not wait for the window. The error is a text.
std::expected<void, std::string> reveal_in_file_manager(const std::filesystem::path& path);

// Whether open_address takes the address: http, https, mailto and tel; the error names why not.
std::expected<void, std::string> openable_address(std::string_view address);

// Opens an http, https, mailto or tel address with the default handler; other schemes are refused.
std::expected<void, std::string> open_address(std::string_view address);

}  // namespace quirevane::infrastructure::platform
