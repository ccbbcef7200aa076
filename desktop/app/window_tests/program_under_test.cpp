/*
 * Writes a ready settings.json into a temporary home before the program starts, and takes the
 * program's path from the environment, throwing when the variable is unset.
 */
#include "program_under_test.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace quirevane::window_tests {

namespace fs = std::filesystem;

void write_settings_with_any_port(const TemporaryHome& home) {
    // An output stream creates no folders, so the app folder must exist before settings.json is
    // opened.
    fs::create_directories(home.app_files());
    std::ofstream(home.app_files() / "settings.json") << R"({
  "http_port": 0,
  "default_author": "Quirevane User",
  "output_format": "epub",
  "kindle_email": null,
  "sender_email": null,
  "auto_send_to_kindle": false,
  "output_directory": null,
  "open_folder_after_conversion": false,
  "keep_temp_files": false,
  "network_timeout": 60,
  "enable_image_optimization": true,
  "enable_debug_mode": false
})";
}

fs::path program_path() {
    const char* program = std::getenv("QUIREVANE_PROGRAM");
    if (!program) throw std::runtime_error("QUIREVANE_PROGRAM is not set");
    return program;
}

}  // namespace quirevane::window_tests
