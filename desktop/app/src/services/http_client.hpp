#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quirevane::services {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    // Sent in this order, after the client's own defaults.
    std::vector<HttpHeader> headers;
    // Appended to the address in form encoding.
    std::vector<std::pair<std::string, std::string>> query;
    std::optional<std::string> body;
};

struct HttpReply {
    long status = 0;
    // The headers of the final reply (after redirects), in the order received.
    std::vector<HttpHeader> headers;
    std::string body;

    // The first header of that name (compared without case), or "".
    std::string header(std::string_view name) const;
    // The body decoded by the charset of its Content-Type (UTF-8 when none is named).
    std::string body_text() const;
};

// One HTTP client: a total time-out per request (from connecting until the whole reply is read),
// the system proxy settings from the environment, TLS with certificate and host checks, http and
// https only (also across redirects). Copies share nothing that needs a lock, so one client may
// serve several threads at once.
class HttpClient {
public:
    explicit HttpClient(std::chrono::nanoseconds timeout) : timeout_(timeout) {}

    // The reply, whatever its status, or the client's description of why no reply came.
    std::expected<HttpReply, std::string> send(const HttpRequest& request) const;

    std::chrono::nanoseconds timeout() const { return timeout_; }

private:
    std::chrono::nanoseconds timeout_;
};

// The pairs in application/x-www-form-urlencoded form ("a=b&c=d", blanks as "+").
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace quirevane::services
