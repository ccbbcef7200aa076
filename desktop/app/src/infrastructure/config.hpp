#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace quirevane::infrastructure {

struct EpubConfig {
    bool include_toc = false;
    std::uint8_t toc_depth = 0;
};

struct StorageConfig {
    std::string temp_dir;
};

struct LoggingConfig {
    std::string level;
};

struct TimeoutConfig {
    std::uint64_t http_request_timeout = 0;   // seconds
    std::uint64_t url_fetch_timeout = 0;      // seconds
    std::uint64_t file_upload_timeout = 0;    // seconds
    std::uint64_t file_download_timeout = 0;  // seconds
};

struct DebugConfig {
    bool keep_temp_files = false;
};

struct AuthConfig {
    std::string landing_root;  // base address of the online service
};

struct PostProcessorConfig {
    std::string llm_api_endpoint;
    std::uint32_t max_tokens = 0;
    float temperature = 0.0F;
    bool enable_content_cleaning = false;
    bool enable_heading_correction = false;
};

struct PdfConfig {
    PostProcessorConfig post_processor;
    std::string ocr_bridge_url;  // base address of the PDF bridge
    bool include_images = false;
};

struct PresignedUrlConfig {
    std::uint64_t upload_expires_seconds = 0;
    std::uint64_t download_expires_seconds = 0;
};

// The deployment settings read once from config.toml; every key is required.
struct AppConfig {
    EpubConfig epub;
    StorageConfig storage;
    LoggingConfig logging;
    TimeoutConfig timeouts;
    DebugConfig debug;
    AuthConfig auth;
    PdfConfig pdf;
    PresignedUrlConfig presigned_url;
};

// The text written to config.toml when no copy of it is found.
extern const std::string_view DEFAULT_CONFIG_TOML;

// The error of init_config: one display text, shown without a prefix.
using ConfigLoadError = std::string;

// Where ensure_config_file looks; init_config fills it from the platform.
struct ConfigPlaces {
    std::optional<std::filesystem::path> data_dir;  // the roaming data folder's Mossfell
    std::optional<std::filesystem::path> working_directory;
    std::optional<std::filesystem::path> executable_path;
};

ConfigPlaces current_config_places();

// Makes sure <data_dir>/config.toml exists: copies the first candidate found or writes the
// built-in text. A target that cannot be looked up (a folder that cannot be searched) may hide a
// file: nothing is written then. Progress lines go to `console` (standard error in the program).
std::expected<void, ConfigLoadError> ensure_config_file(const ConfigPlaces& places, std::ostream& console);

// Reads and maps a config.toml text; `source` names the file in syntax errors.
std::expected<AppConfig, ConfigLoadError> parse_app_config(std::string_view toml_text,
                                                           std::string_view source = "config.toml");

// What start-up learns from init_config beside the stored record: when config.toml could not be
// read, the warning to log once logging is configured (log records before that are discarded).
struct ConfigOutcome {
    std::optional<std::string> unreadable_file_warning;

    // Logs the warning, when there is one.
    void warn_about_unreadable_file() const;
};

struct LoadedConfig {
    AppConfig config;
    ConfigOutcome outcome;
};

// Reads <data_dir>/config.toml into a record (does not store it). A file that is there but cannot
// be read (no permission, a folder that cannot be searched, a folder or a pipe in its place, an
// I/O error) is left as it is, and the built-in text serves, with a warning that says why; a file
// that is read must be a valid configuration.
std::expected<LoadedConfig, ConfigLoadError> load_app_config(const ConfigPlaces& places);

// Puts the record into the process-wide slot; fails with "Failed to set global config" when it
// is already set, leaving the first record in force.
std::expected<void, ConfigLoadError> store_app_config(AppConfig config);

// ensure_config_file, load_app_config and store_app_config with the current places, console on
// standard error. Start-up calls it first.
std::expected<ConfigOutcome, ConfigLoadError> init_config();

// The stored record. Calling it before a record is stored aborts with "Config not initialized".
const AppConfig& get_config();

}  // namespace quirevane::infrastructure
