#include "commands/output_paths.hpp"

#include <system_error>

#include "common/utf8_text.hpp"
#include "infrastructure/logging.hpp"
#include "infrastructure/platform.hpp"

namespace quirevane {
namespace fs = std::filesystem;
namespace platform = infrastructure::platform;

namespace {

// A relative folder lies in the data folder, wherever the program was started from (the launch
// folder may be unwritable), so books and rows hold absolute paths. Joined, not normalised; when
// the data folder is unknown the working directory stands in for it.
fs::path in_data_folder_unless_absolute(fs::path folder) {
    if (folder.is_absolute()) return folder;
    if (auto data = platform::app_data_dir()) return *data / folder;
    std::error_code error;
    if (const fs::path working = fs::current_path(error); !error) return working / folder;
    return folder;
}

}  // namespace

fs::path default_output_dir() {
    if (auto downloads = platform::downloads_dir()) return in_data_folder_unless_absolute(*downloads);
    return in_data_folder_unless_absolute("download");
}

converter_core::ConversionConfig resolve_output_paths(const std::optional<std::string>& output_directory) {
    return resolve_output_paths(infrastructure::get_config(), output_directory);
}

converter_core::ConversionConfig resolve_output_paths(const infrastructure::AppConfig& config,
                                                      const std::optional<std::string>& output_directory) {
    converter_core::ConversionConfig paths;

    paths.temp_dir = in_data_folder_unless_absolute(config.storage.temp_dir);

    if (output_directory && !quirevane::common::trim_white_space(*output_directory).empty()) {
        paths.output_dir = in_data_folder_unless_absolute(*output_directory);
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
