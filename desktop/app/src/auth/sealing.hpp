#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "infrastructure/app_error.hpp"

// The key store's sealing: AES-256-GCM with a fresh 12-byte nonce and no associated data, kept as
// standard Base64 of nonce, cipher text and 16-byte tag.
namespace quirevane::auth {

using StoreKey = std::array<std::uint8_t, 32>;

// Fails with Internal "Encryption failed: {}" (the cipher's description).
std::expected<std::string, infrastructure::AppError> encrypt_value(std::string_view plain,
                                                                   const StoreKey& key);

// Fails with Internal "Base64 decode failed: {}", "Invalid encrypted data length" (fewer than 12
// bytes), "Decryption failed: {}" (wrong key, altered data, no room for the tag) or
// "UTF-8 decode failed: {}".
std::expected<std::string, infrastructure::AppError> decrypt_value(std::string_view sealed,
                                                                   const StoreKey& key);

}  // namespace quirevane::auth
