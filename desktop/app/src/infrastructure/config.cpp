#include "infrastructure/config.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "common/file_io.hpp"
#include "infrastructure/logging.hpp"
#include "infrastructure/platform.hpp"

namespace quirevane::infrastructure {
namespace fs = std::filesystem;
using quirevane::common::read_whole_file;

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

// Set once, never cleared; readers need no lock after the release store.
std::atomic<const AppConfig*> stored_config{nullptr};

}  // namespace

ConfigPlaces current_config_places() {
    ConfigPlaces places;
    places.data_dir = platform::app_data_dir();
    std::error_code error;
    fs::path working = fs::current_path(error);
    if (!error) places.working_directory = working;
    places.executable_path = platform::executable_path();
    return places;
}

std::expected<AppConfig, ConfigLoadError> load_app_config(const ConfigPlaces& places) {
    auto log = log_target(log_name);
    const auto target = places.data_dir ? std::optional(*places.data_dir / "config.toml") : std::nullopt;
    std::error_code error;
    if (!target || !fs::exists(*target, error)) {
        log->warn("No config file found in data directory");
        return std::unexpected("Configuration file not found in data directory");
    }
    const std::string path_text = platform::path_to_utf8(*target);
    log->info("Found config file at: {}", path_text);
    log->info("Loading config from: {}", path_text);

    auto content = read_whole_file(*target);
    if (!content) return std::unexpected("Failed to read config file: " + content.error().message());
    auto config = parse_app_config(*content, path_text);
    if (!config) return config;
    log->info("✅ Config loaded successfully");
    log->info("🔗 Worker URL: {}", config->auth.landing_root);
    return config;
}

std::expected<void, ConfigLoadError> store_app_config(AppConfig config) {
    const AppConfig* expected = nullptr;
    auto* candidate = new AppConfig(std::move(config));
    if (!stored_config.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel)) {
        delete candidate;
        return std::unexpected("Failed to set global config");
    }
    return {};
}

std::expected<void, ConfigLoadError> init_config() {
    const ConfigPlaces places = current_config_places();
    if (auto ensured = ensure_config_file(places, std::cerr); !ensured) return ensured;
    auto config = load_app_config(places);
    if (!config) return std::unexpected(std::move(config.error()));
    return store_app_config(std::move(*config));
}

const AppConfig& get_config() {
    const AppConfig* config = stored_config.load(std::memory_order_acquire);
    if (config == nullptr) {
        std::fputs("Config not initialized\n", stderr);
        std::abort();
    }
    return *config;
}

}  // namespace quirevane::infrastructure
