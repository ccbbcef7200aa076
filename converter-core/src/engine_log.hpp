#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <string>

namespace converter_core {

// The logger of one engine target ("converter_core::epub_generator"). A target not registered yet
// is cloned from spdlog's default logger, so it writes wherever the program's logging writes.
std::shared_ptr<spdlog::logger> engine_logger(const std::string& target);

}  // namespace converter_core
