#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quirevane::services {

// Whether an Origin header names a browser-extension origin (chrome-extension:// or
// moz-extension://), the only origins the bridge serves and echoes in CORS headers.
bool is_extension_origin(std::string_view origin);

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
