#pragma once

// The records of one HTTP exchange: what is sent and what came back.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quirevane::common {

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

    // The first header of that name (compared without case), or nothing.
    const HttpHeader* find_header(std::string_view name) const;
    // The value of that first header, or "".
    std::string header(std::string_view name) const;
    // The body decoded by the charset of its Content-Type (UTF-8 when none is named).
    std::string body_text() const;
};

// The pairs in application/x-www-form-urlencoded form ("a=b&c=d", blanks as "+").
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace quirevane::common
