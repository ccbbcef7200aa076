#include "services/request_guard.hpp"

#include "common/ascii_text.hpp"

namespace quirevane::services {

bool is_extension_origin(std::string_view origin) {
    // An origin is one token of visible ASCII characters; anything else would be echoed into a header.
    for (const char c : origin) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    }
    for (const std::string_view scheme : {"chrome-extension://", "moz-extension://"}) {
        if (origin.size() > scheme.size() && origin.starts_with(scheme)) return true;
    }
    return false;
}

bool is_loopback_host(std::string_view host, int bound_port) {
    const std::string lowered = quirevane::common::lower_ascii(host);
    const std::string port = std::to_string(bound_port);
    for (const std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (lowered == std::string(name) + ":" + port) return true;
        // The port may be left out only when it is HTTP's default.
        if (bound_port == 80 && lowered == name) return true;
    }
    return false;
}

GuardVerdict check_request(const GuardInput& request) {
    constexpr int kForbidden = 403;
    if (!is_loopback_host(request.host, request.bound_port))
        return {GuardVerdict::Action::Refuse, kForbidden};
    if (request.origin) {
        if (!is_extension_origin(*request.origin)) return {GuardVerdict::Action::Refuse, kForbidden};
        if (request.method == "OPTIONS") return {GuardVerdict::Action::Preflight, 200};
    }
    return {};
}

}  // namespace quirevane::services
