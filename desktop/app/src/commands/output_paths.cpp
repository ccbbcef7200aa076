#include "commands/output_paths.hpp"

#include <system_error>

#include "common/utf8_text.hpp"
#include "infrastructure/logging.hpp"
#include "infrastructure/platform.hpp"

namespace quirevane {
namespace fs = std::filesystem;
namespace platform = infrastructure::platform;

fs::path default_output_dir() {
    if (auto downloads = platform::downloads_dir()) return *downloads;
    return fs::path("download");
}

converter_core::ConversionConfig resolve_output_paths(const std::optional<std::string>& output_directory) {
    return resolve_output_paths(infrastructure::get_config(), output_directory);
}

converter_core::ConversionConfig resolve_output_paths(const infrastructure::AppConfig& config,
                                                      const std::optional<std::string>& output_directory) {
    converter_core::ConversionConfig paths;

    // A relative scratch root lies in the data folder, wherever the program was started from
    // (the launch folder may be unwritable). Joined, not normalised; when the data folder is
    // unknown the working directory stands in for it.
    paths.temp_dir = fs::path(config.storage.temp_dir);
    if (!paths.temp_dir.is_absolute()) {
        std::error_code error;
        if (auto data = platform::app_data_dir()) {
            paths.temp_dir = *data / paths.temp_dir;
        } else if (const fs::path working = fs::current_path(error); !error) {
            paths.temp_dir = working / paths.temp_dir;
        }
    }

    if (output_directory && !quirevane::common::trim_white_space(*output_directory).empty()) {
        paths.output_dir = fs::path(*output_directory);
    } else {
        paths.output_dir = default_output_dir();
    }

    paths.keep_temp_files = config.debug.keep_temp_files;
    return paths;
}

void reveal_output_if_enabled(const records::UserSettings& settings, const fs::path& file) {
    if (!settings.open_folder_after_conversion) return;
    if (auto revealed = platform::reveal_in_file_manager(file); !revealed) {
        infrastructure::log_target("quirevane")
            ->warn("Failed to reveal file in directory: {}", revealed.error());
    }
}

}  // namespace quirevane
