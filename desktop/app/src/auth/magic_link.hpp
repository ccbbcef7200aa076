#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "auth/auth.hpp"

namespace quirevane::auth {

// 64 lowercase hexadecimal digits of 32 secure random bytes, in the order drawn.
std::expected<std::string, infrastructure::AppError> make_magic_link_token();

// Asks the service to e-mail a sign-in link for a fresh token; gives the token, or
// "Failed to request magic link: {}".
std::expected<std::string, std::string> request_magic_link(const AuthManager& manager,
                                                           std::string_view email);

// The service's status text for the token, unchanged, or "Failed to check magic link status: {}".
std::expected<std::string, std::string> check_magic_link_status(const AuthManager& manager,
                                                                std::string_view token);

}  // namespace quirevane::auth
