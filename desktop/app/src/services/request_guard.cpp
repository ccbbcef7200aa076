#include "services/request_guard.hpp"

#include <algorithm>
#include <charconv>

#include "common/ascii_text.hpp"

namespace quirevane::services {

namespace {

// The characters of an HTTP token: visible ASCII but for the separators.
bool is_token_character(char c) {
    if (c >= '0' && c <= '9') return true;
    const char lowered = quirevane::common::lower_ascii(c);
    if (lowered >= 'a' && lowered <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, is_token_character);
}

// The items of a comma-separated header value with the blanks around them removed, empty ones
// included.
std::vector<std::string_view> list_items(std::string_view value) {
    std::vector<std::string_view> items;
    for (std::size_t start = 0; start <= value.size();) {
        std::size_t end = value.find(',', start);
        if (end == std::string_view::npos) end = value.size();
        std::string_view item = value.substr(start, end - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        items.push_back(item);
        start = end + 1;
    }
    return items;
}

}  // namespace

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

bool is_request_method_value(std::string_view value) {
    return is_token(value);
}

bool is_request_headers_value(std::string_view value) {
    // An empty item of a list ("a, , b") names nothing and is allowed.
    return std::ranges::all_of(list_items(value),
                               [](std::string_view name) { return name.empty() || is_token(name); });
}

DeclaredLength declared_length(const std::vector<std::string>& values) {
    constexpr DeclaredLength malformed{DeclaredLength::Kind::Malformed, 0};
    std::optional<std::string_view> number;
    for (const std::string& value : values) {
        for (const std::string_view item : list_items(value)) {
            if (item.empty() || !std::ranges::all_of(item, [](char c) { return c >= '0' && c <= '9'; }))
                return malformed;
            if (number && *number != item) return malformed;
            number = item;
        }
    }
    if (!number) return {};
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(number->data(), number->data() + number->size(), length);
    if (error == std::errc::result_out_of_range) return {DeclaredLength::Kind::TooLarge, 0};
    return {DeclaredLength::Kind::Length, length};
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
