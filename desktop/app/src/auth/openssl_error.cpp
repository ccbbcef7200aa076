/*
 * Turns OpenSSL's error queue into one line of text and empties it, so no stale entry explains a
 * later failure.
 */
#include "auth/openssl_error.hpp"

#include <openssl/err.h>

#include <array>

namespace quirevane::auth {

std::string take_openssl_error() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    return text.data();
}

}  // namespace quirevane::auth
