#pragma once

// Web addresses as browsers read them: parsing an absolute address, resolving a reference against
// a base, and the standard serialised form (lower-case scheme and host, default port dropped,
// dot segments removed, characters outside the allowed sets percent-encoded). Hierarchical
// addresses (http, https, ws, wss, ftp, file) are fully parsed; other schemes ("data:",
// "mailto:") are kept as opaque text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace converter_core {

class Url {
public:
    // An absolute address, or the parser's reason for refusing it ("relative URL without a base").
    static std::expected<Url, std::string> parse(std::string_view text);
    // `reference` resolved against this address.
    std::expected<Url, std::string> resolve(std::string_view reference) const;

    const std::string& scheme() const { return scheme_; }        // without ":"
    const std::string& host() const { return host_; }            // empty when the address has none
    std::optional<std::uint16_t> port() const { return port_; }  // none for the scheme's default
    // The path ("/a/b"); for an opaque address everything after "scheme:" up to query/fragment.
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }        // without "?"
    const std::optional<std::string>& fragment() const { return fragment_; }  // without "#"
    bool is_hierarchical() const { return hierarchical_; }
    // Whether the address carries a user name or a password ("https://user:pw@host/").
    bool has_user_info() const { return !username_.empty() || !password_.empty(); }
    // The same address without its user name and password.
    Url without_user_info() const;

    // The standard serialised form.
    std::string href() const;

private:
    friend struct UrlParser;
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::string host_;
    std::optional<std::uint16_t> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    bool hierarchical_ = false;
};

}  // namespace converter_core
