#include "engine/engine_log.hpp"

#include <spdlog/spdlog.h>

#include <mutex>

namespace converter_core {

std::shared_ptr<spdlog::logger> engine_logger(const std::string& target) {
    static std::mutex registration;
    std::lock_guard lock(registration);
    if (auto existing = spdlog::get(target)) return existing;
    auto logger = spdlog::default_logger()->clone(target);
    try {
        spdlog::register_logger(logger);
    } catch (const spdlog::spdlog_ex&) {
        // Registered meanwhile by code outside the engine: use that one.
        if (auto existing = spdlog::get(target)) return existing;
    }
    return logger;
}

}  // namespace converter_core
