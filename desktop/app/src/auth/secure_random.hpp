#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "infrastructure/app_error.hpp"

namespace quirevane::auth {

// Fills `out` from OpenSSL's cryptographically secure generator; fails with Internal
// "Random generator failed: {}" (OpenSSL's description).
std::expected<void, infrastructure::AppError> fill_secure_random(std::span<std::uint8_t> out);

}  // namespace quirevane::auth
