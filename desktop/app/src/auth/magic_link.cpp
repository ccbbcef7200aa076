/*
 * Starts a sign-in by e-mail and asks how it stands. The token is made on this side, sent with the
 * address and then returned to the caller, who needs it for check_magic_link_status. Both service
 * calls run under the shared client lock, and their errors get a fixed prefix naming the step.
 */
#include "auth/magic_link.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "auth/error_display.hpp"
#include "auth/secure_random.hpp"
#include "services/account_requests.hpp"

namespace quirevane::auth {

std::expected<std::string, infrastructure::AppError> make_magic_link_token() {
    std::array<std::uint8_t, 32> bytes{};
    if (auto drawn = fill_secure_random(bytes); !drawn) return std::unexpected(std::move(drawn.error()));
    std::string token;
    token.reserve(bytes.size() * 2);
    // Pads to two digits, so byte 10 gives "0a" and the token has 64 characters whatever was
    // drawn.
    for (const std::uint8_t byte : bytes) token += fmt::format("{:02x}", byte);
    return token;
}

std::expected<std::string, std::string> request_magic_link(const AuthManager& manager,
                                                           std::string_view email) {
    auto sent = manager.with_worker(
        [&](const services::WorkerClient& worker) -> std::expected<std::string, infrastructure::AppError> {
            auto token = make_magic_link_token();
            // Without a token no request is sent; this failure gets the same prefix as a failed
            // request.
            if (!token) return token;
            if (auto ack = services::request_magic_link(worker, email, *token); !ack)
                return std::unexpected(std::move(ack.error()));
            return token;
        });
    return with_error_text(std::move(sent), "Failed to request magic link");
}

std::expected<std::string, std::string> check_magic_link_status(const AuthManager& manager,
                                                                std::string_view token) {
    auto status = manager.with_worker([&](const services::WorkerClient& worker) {
        return services::check_magic_link_status(worker, token);
    });
    auto checked = with_error_text(std::move(status), "Failed to check magic link status");
    if (!checked) return std::unexpected(std::move(checked.error()));
    return std::move(checked->status);
}

}  // namespace quirevane::auth
