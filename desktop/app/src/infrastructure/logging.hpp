#pragma once

#include <spdlog/logger.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quirevane::infrastructure {

inline constexpr std::uintmax_t max_log_file_bytes = 10'485'760;

// The logger of one target (a module name such as "quirevane::services::http_server"). Records
// written before configure_logging are discarded. Loggers cloned from spdlog's default logger
// share the same outputs.
std::shared_ptr<spdlog::logger> log_target(std::string_view target);

// The threshold of the configuration's logging level: "error", "warn", "debug", "trace" after
// lower-casing, anything else info.
spdlog::level::level_enum log_threshold_from(std::string_view level);

// Sends every record at or above `threshold` to standard output and to `log_file` (created with
// its folders, at most max_log_file_bytes, begun anew when full), in the form
// [YYYY-MM-DD][HH:MM:SS][target][LEVEL] message, UTC, one line per record: the message's control
// characters are escaped (common::escape_control_characters).
std::expected<void, std::string> configure_logging(spdlog::level::level_enum threshold,
                                                   const std::filesystem::path& log_file);

// The program's set-up: the threshold from the stored configuration's logging level and the file
// Quirevane.log in the folder Mossfell.Quirevane/logs of the local data folder.
std::expected<void, std::string> configure_application_logging();

}  // namespace quirevane::infrastructure
