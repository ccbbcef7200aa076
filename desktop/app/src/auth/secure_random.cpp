/*
 * Draws random bytes straight into the caller's buffer and turns a generator failure into an error
 * value.
 */
#include "auth/secure_random.hpp"

#include <openssl/rand.h>

#include "auth/openssl_error.hpp"

namespace quirevane::auth {

std::expected<void, infrastructure::AppError> fill_secure_random(std::span<std::uint8_t> out) {
    // RAND_bytes reports success with 1, so both 0 and -1 are failures.
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        return std::unexpected(infrastructure::AppError{infrastructure::AppErrorKind::Internal,
                                                        "Random generator failed: " + take_openssl_error()});
    }
    return {};
}

}  // namespace quirevane::auth
