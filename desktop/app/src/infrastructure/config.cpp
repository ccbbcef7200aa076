/*
 * Finds, reads and parses the configuration at start-up and publishes it for the rest of the
 * process. init_config runs the steps in order: collect the places, ensure the file, load it,
 * store the result. get_config may be called only after that, and then hands out the same object
 * for the life of the process. A file that exists but cannot be read does not stop the start: the
 * built-in text is used and a warning travels back in the outcome for the caller to log.
 */
#include "infrastructure/config.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <utility>

#include "common/file_io.hpp"
#include "infrastructure/logging.hpp"
#include "infrastructure/platform.hpp"

namespace quirevane::infrastructure {
namespace fs = std::filesystem;
using quirevane::common::read_regular_file_within;

// This text is also what load_app_config falls back on, so it must satisfy parse_app_config
// itself; if it did not, an unreadable file would end the start with an error.
const std::string_view DEFAULT_CONFIG_TOML =
    "[epub]\n"
    "include_toc = true\n"
    "toc_depth = 1\n"
    "\n"
    "[storage]\n"
    "temp_dir = \"temp\"\n"
    "\n"
    "[logging]\n"
    "level = \"info\"\n"
    "\n"
    "[timeouts]\n"
    "http_request_timeout = 300\n"
    "url_fetch_timeout = 30\n"
    "file_upload_timeout = 120\n"
    "file_download_timeout = 120\n"
    "\n"
    "[debug]\n"
    "keep_temp_files = false\n"
    "\n"
    "[auth]\n"
    "landing_root = \"https://quirevane.example\"\n"
    "\n"
    "[pdf]\n"
    "ocr_bridge_url = \"https://pdf.quirevane.example\"\n"
    "include_images = true\n"
    "\n"
    "[pdf.post_processor]\n"
    "llm_api_endpoint = \"https://pdf.quirevane.example/api/pdf/post-process\"\n"
    "max_tokens = 4096\n"
    "temperature = 0.1\n"
    "enable_content_cleaning = true\n"
    "enable_heading_correction = true\n"
    "\n"
    "[presigned_url]\n"
    "upload_expires_seconds = 3600\n"
    "download_expires_seconds = 3600\n";

namespace {

constexpr std::string_view log_name = "quirevane::infrastructure::config";

// The configuration is about a kilobyte, like a settings record; a file past this bound is no
// configuration of ours, and is not read to find that out.
constexpr std::size_t kLargestConfigFile = 1024 * 1024;

// Set once, never cleared; readers need no lock after the release store.
std::atomic<const AppConfig*> stored_config{nullptr};

}  // namespace

ConfigPlaces current_config_places() {
    ConfigPlaces places;
    places.data_dir = platform::app_data_dir();
    std::error_code error;
    fs::path working = fs::current_path(error);
    // When the working directory cannot be determined, for instance because it was deleted, the
    // place is left as it was and the start goes on.
    if (!error) places.working_directory = working;
    places.executable_path = platform::executable_path();
    return places;
}

namespace {

// Why the entry at the target cannot be read as a configuration text, or its text.
std::expected<std::string, std::string> read_config_text(const fs::path& target,
                                                         const fs::file_status& status,
                                                         const std::error_code& lookup_error) {
    // The lookup error comes first, because after a failed lookup the status says nothing reliable
    // about the kind of entry.
    if (lookup_error) return std::unexpected(lookup_error.message());
    // A pipe is never opened: that would wait for a writer.
    if (fs::is_directory(status)) return std::unexpected(std::string("it is a folder"));
    if (!fs::is_regular_file(status)) return std::unexpected(std::string("it is not a regular file"));
    auto content = read_regular_file_within(target, kLargestConfigFile);
    // Size gets its own wording, which names the limit of 1048576 bytes; other read errors keep
    // the system's text.
    if (!content && content.error() == std::errc::file_too_large)
        return std::unexpected(fmt::format("larger than {} bytes", kLargestConfigFile));
    if (!content) return std::unexpected(content.error().message());
    return std::move(*content);
}

}  // namespace

// Does nothing when the file was read normally. The warning is kept as text in the outcome, so the
// caller chooses when it is logged.
void ConfigOutcome::warn_about_unreadable_file() const {
    if (unreadable_file_warning) log_target(log_name)->warn("{}", *unreadable_file_warning);
}

std::expected<LoadedConfig, ConfigLoadError> load_app_config(const ConfigPlaces& places) {
    auto log = log_target(log_name);
    // Without a data directory there is no target, and the test below treats that exactly like a
    // missing file.
    const auto target = places.data_dir ? std::optional(*places.data_dir / "config.toml") : std::nullopt;
    std::error_code lookup_error;
    const fs::file_status status = target ? fs::status(*target, lookup_error) : fs::file_status{};
    // A missing file is recognised by its type before lookup_error is considered, since the
    // library may set the error code for it too. Any other lookup failure, such as denied access,
    // goes on to read_config_text and ends in the built-in configuration.
    if (!target || status.type() == fs::file_type::not_found) {
        log->warn("No config file found in data directory");
        return std::unexpected("Configuration file not found in data directory");
    }
    const std::string path_text = platform::path_to_utf8(*target);
    log->info("Found config file at: {}", path_text);
    log->info("Loading config from: {}", path_text);

    auto content = read_config_text(*target, status, lookup_error);
    if (!content) {
        // The file stays as it is; the program runs on the built-in configuration meanwhile.
        auto built_in = parse_app_config(DEFAULT_CONFIG_TOML, "the built-in configuration");
        if (!built_in) return std::unexpected(std::move(built_in.error()));
        return LoadedConfig{std::move(*built_in),
                            {fmt::format("{} could not be read ({}): left it in place and started with the "
                                         "built-in configuration",
                                         path_text, content.error())}};
    }
    // Text that was read but does not parse is returned as an error, unlike an unreadable file:
    // the built-in configuration does not replace it.
    auto config = parse_app_config(*content, path_text);
    if (!config) return std::unexpected(std::move(config.error()));
    log->info("✅ Config loaded successfully");
    log->info("🔗 Worker URL: {}", config->auth.landing_root);
    return LoadedConfig{std::move(*config), {}};
}

// The first successful call wins for the whole process; later calls fail and leave the stored
// configuration unchanged.
std::expected<void, ConfigLoadError> store_app_config(AppConfig config) {
    const AppConfig* expected = nullptr;
    // The object is completed before its address is published, so a reader never sees it half
    // built. Once stored it is not freed, which keeps references from get_config valid; if the
    // exchange fails it still belongs to this call and is deleted.
    auto* candidate = new AppConfig(std::move(config));
    if (!stored_config.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel)) {
        delete candidate;
        return std::unexpected("Failed to set global config");
    }
    return {};
}

std::expected<ConfigOutcome, ConfigLoadError> init_config() {
    const ConfigPlaces places = current_config_places();
    // This has to come before loading, which treats a missing file as an error. Its messages go to
    // the standard error stream.
    if (auto ensured = ensure_config_file(places, std::cerr); !ensured)
        return std::unexpected(std::move(ensured.error()));
    auto loaded = load_app_config(places);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (auto stored = store_app_config(std::move(loaded->config)); !stored)
        return std::unexpected(std::move(stored.error()));
    // Only the configuration was moved away above, so the outcome with its possible warning is
    // still intact.
    return std::move(loaded->outcome);
}

const AppConfig& get_config() {
    // The acquire load pairs with the release in store_app_config, so a reader that sees the
    // pointer also sees the finished object behind it.
    const AppConfig* config = stored_config.load(std::memory_order_acquire);
    // Asking too early ends the process, because the function returns a reference and has no way
    // to report an absent configuration.
    if (config == nullptr) {
        std::fputs("Config not initialized\n", stderr);
        std::abort();
    }
    return *config;
}

}  // namespace quirevane::infrastructure
