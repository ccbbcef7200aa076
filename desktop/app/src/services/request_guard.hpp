#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirevane::services {

// Whether an Origin header names a browser-extension origin (chrome-extension:// or
// moz-extension://), the only origins the bridge serves and echoes in CORS headers.
bool is_extension_origin(std::string_view origin);

// Whether the value of Access-Control-Request-Method (one method name) or of
// Access-Control-Request-Headers (a comma-separated list of header names, blanks allowed around
// the commas) is made of HTTP tokens only, so that a preflight's answer may repeat it.
bool is_request_method_value(std::string_view value);
bool is_request_headers_value(std::string_view value);

// What the Content-Length headers of a request declare.
struct DeclaredLength {
    enum class Kind { None, Length, Malformed, TooLarge };
    Kind kind = Kind::None;
    std::uint64_t length = 0;
};

// Reads every Content-Length header's value (`values`, each possibly a comma-separated list):
// Malformed unless all say the same plain decimal number (no sign, nothing else), TooLarge when
// that number does not fit 64 bits. Lengths that disagree would leave the end of the body unclear.
DeclaredLength declared_length(const std::vector<std::string>& values);

// Whether a Host header names this server on the loopback interface: 127.0.0.1, localhost or
// [::1] with the port the server is bound to. Anything else may be a DNS-rebinding page.
bool is_loopback_host(std::string_view host, int bound_port);

// What the bridge does with a request before any route runs or its body is read.
struct GuardVerdict {
    enum class Action { Serve, Refuse, Preflight };
    Action action = Action::Serve;
    int status = 0;  // for refuse
};

struct GuardInput {
    std::string_view method;
    std::string_view host;
    std::optional<std::string_view> origin;
    int bound_port = 0;
};

// Wrong Host or a web origin: refused with 403. OPTIONS from an extension origin: a preflight.
GuardVerdict check_request(const GuardInput& request);

}  // namespace quirevane::services
