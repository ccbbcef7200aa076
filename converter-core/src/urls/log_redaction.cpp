/*
 * Makes addresses and messages fit for the log. loggable_url removes the user information first
 * and then drops the query if one of its parameter names is listed as secret; loggable_text puts
 * that same form in place of the address inside a longer message.
 */
#include "engine/urls/log_redaction.hpp"

#include <algorithm>
#include <array>

#include "common/ascii_text.hpp"
#include "engine/html/address_user_info.hpp"

namespace converter_core {
namespace {

// Query parameters that make an address a credential.
constexpr std::array<std::string_view, 15> kSecretParameters = {"x-amz-signature",
                                                                "x-amz-credential",
                                                                "x-amz-security-token",
                                                                "x-goog-signature",
                                                                "x-goog-credential",
                                                                "signature",
                                                                "sig",
                                                                "token",
                                                                "access_token",
                                                                "auth",
                                                                "key",
                                                                "apikey",
                                                                "api_key",
                                                                "password",
                                                                "secret"};

// Compares whole names in lower case: "a=1&Token=x" yields "a" and "token", and the second
// matches.
bool has_secret_parameter(std::string_view query) {
    std::size_t start = 0;
    // A start equal to the size is still valid for substr and stands for an empty last pair. For
    // "a=1" the end is 3, so start becomes 4 and the loop stops.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        std::string_view pair = query.substr(start, end - start);
        // Without a '=' the find gives npos and the whole pair is the name, so a bare "token"
        // counts too.
        const std::string name = quirevane::common::lower_ascii(pair.substr(0, pair.find('=')));
        if (std::find(kSecretParameters.begin(), kSecretParameters.end(), name) != kSecretParameters.end())
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string loggable_url(std::string_view url) {
    const std::string shown = address_without_user_info(url);
    const std::size_t question = shown.find('?');
    if (question == std::string::npos) return shown;
    const std::size_t hash = shown.find('#', question);
    std::string_view query = std::string_view(shown).substr(
        question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1);
    if (!has_secret_parameter(query)) return shown;
    return shown.substr(0, question) + "?[redacted]";
}

std::string loggable_text(std::string_view text, std::string_view url) {
    return with_address_shown_as(text, url, loggable_url(url));
}

}  // namespace converter_core
