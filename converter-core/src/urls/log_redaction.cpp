#include "engine/urls/log_redaction.hpp"

#include <algorithm>
#include <array>

#include "common/ascii_text.hpp"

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

bool has_secret_parameter(std::string_view query) {
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        std::string_view pair = query.substr(start, end - start);
        const std::string name = quirevane::common::lower_ascii(pair.substr(0, pair.find('=')));
        if (std::find(kSecretParameters.begin(), kSecretParameters.end(), name) != kSecretParameters.end())
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string loggable_url(std::string_view url) {
    const std::size_t question = url.find('?');
    if (question == std::string_view::npos) return std::string(url);
    const std::size_t hash = url.find('#', question);
    std::string_view query = url.substr(
        question + 1, hash == std::string_view::npos ? std::string_view::npos : hash - question - 1);
    if (!has_secret_parameter(query)) return std::string(url);
    return std::string(url.substr(0, question)) + "?[redacted]";
}

std::string loggable_text(std::string_view text, std::string_view url) {
    const std::string safe = loggable_url(url);
    std::string out(text);
    if (url.empty() || safe == url) return out;
    std::size_t at = 0;
    while ((at = out.find(url, at)) != std::string::npos) {
        out.replace(at, url.size(), safe);
        at += safe.size();
    }
    return out;
}

}  // namespace converter_core
