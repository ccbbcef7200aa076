#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "infrastructure/app_error.hpp"

// Small helpers shared by the storage operations.
namespace quirevane::storage {

inline infrastructure::AppError internal_error(std::string detail) {
    return {infrastructure::AppErrorKind::Internal, std::move(detail)};
}

// Whole seconds since the Unix epoch, fractions dropped.
inline std::int64_t unix_seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace quirevane::storage
