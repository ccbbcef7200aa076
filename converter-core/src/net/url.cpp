/*
 * Splits web addresses into components, resolves references and joins the components into text
 * again. Url::parse and Url::resolve both enter UrlParser::parse, which cleans the input, looks
 * for a scheme and then keeps the rest as opaque text, reads an authority or resolves against the
 * base. set_authority_and_tail hands what follows the host to set_tail, and resolve_relative
 * applies the same two steps to a copy of the base. Components of hierarchical addresses are
 * stored already normalised and encoded, so href only adds separators.
 */
#include "engine/net/url.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "common/ascii_text.hpp"

namespace converter_core {
namespace {

// Compared with a scheme already in lower case, so entries must be lower case too.
constexpr std::array<std::string_view, 6> kHierarchicalSchemes = {"http", "https", "ws",
                                                                  "wss",  "ftp",   "file"};

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A backslash counts as a slash here, so "\\host\a" is read like "//host/a".
bool is_slash(char c) {
    return c == '/' || c == '\\';
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// The component decides what must be escaped: a "?" in a path would start the query, while inside
// a query it may stand as it is.
enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo };

bool needs_encoding(unsigned char c, EncodeSet set) {
    // Control characters and bytes outside ASCII are encoded in every set, so a multi-byte UTF-8
    // character is escaped byte by byte.
    if (c < 0x20 || c > 0x7E) return true;
    auto in = [c](std::string_view chars) {
        return chars.find(static_cast<char>(c)) != std::string_view::npos;
    };
    // "%" is in none of the sets, so an existing "%20" does not become "%2520", and encoding a
    // stored path a second time changes nothing. resolve_relative depends on that when it passes
    // the base's path through set_tail again.
    switch (set) {
        case EncodeSet::Fragment:
            return in(" \"<>`");
        case EncodeSet::Query:
            return in(" \"#<>");
        case EncodeSet::SpecialQuery:
            return in(" \"#<>'");
        case EncodeSet::Path:
            return in(" \"#<>?`{}");
        case EncodeSet::Userinfo:
            // Includes the separators ":", "/" and "@", which would otherwise split the authority
            // differently when the serialised address is parsed again.
            return in(" \"#<>?`{}/:;=@[\\]^|");
    }
    return false;
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (needs_encoding(byte, set)) {
            // The high half of the byte comes first: 0xC3 gives 12 and 3, written "%C3".
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    c = quirevane::common::lower_ascii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Marks a character that is no hexadecimal digit; 0 is a valid value, so callers test for >=
    // 0.
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hexadecimal digits behind it is kept as text: "%41%4" becomes "A%4".
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Leading and trailing C0 controls and spaces go; tabs and line breaks anywhere go.
std::string clean_input(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

// The position of the ":" ending a scheme at the start of `text`, if it has one.
std::optional<std::size_t> scheme_end(std::string_view text) {
    // A scheme must begin with a letter, so "1a:b" has none.
    if (text.empty() || !is_alpha(text[0])) return std::nullopt;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return i;
        // Any other character before the colon means there is no scheme: "a/b:c" stops at the
        // slash and is treated as a relative reference.
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return std::nullopt;
}

bool is_single_dot(std::string_view segment) {
    return segment == "." || quirevane::common::lower_ascii(segment) == "%2e";
}

// The escaped spellings count as well, or "%2e%2e" would survive as an ordinary segment instead of
// climbing a level.
bool is_double_dot(std::string_view segment) {
    std::string s = quirevane::common::lower_ascii(segment);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// Turns "a/./b/../c" (no leading slash) into normalised, encoded segments behind one "/".
std::string normalise_path(std::string_view path) {
    // Serves as a stack of kept segments. For "a/./b/../c", "a" is pushed, "." skipped, "b" pushed
    // and popped again by "..", then "c" pushed, giving "/a/c".
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find('/', start);
        const bool last = end == std::string_view::npos;
        std::string_view segment = path.substr(start, last ? std::string_view::npos : end - start);
        if (is_double_dot(segment)) {
            // At the root there is nothing to remove, so surplus ".." segments are ignored.
            if (!out.empty()) out.pop_back();
            // A final dot segment names a directory; the empty segment keeps its trailing slash,
            // so "a/b/.." becomes "/a/", not "/a".
            if (last) out.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) out.emplace_back();
        } else {
            // Empty segments are kept too, so "a//b" stays "/a//b".
            out.push_back(percent_encode(segment, EncodeSet::Path));
        }
        if (last) break;
        start = end + 1;
    }
    std::string result;
    for (const auto& segment : out) {
        result += '/';
        result += segment;
    }
    return result.empty() ? "/" : result;
}

std::expected<std::string, std::string> parse_host(std::string_view raw) {
    if (raw.empty()) return std::unexpected("empty host");
    if (raw.front() == '[') {
        // A lone "[" also fails here, so the length below, size minus 2, cannot wrap around.
        if (raw.back() != ']') return std::unexpected("invalid IPv6 address");
        for (char c : raw.substr(1, raw.size() - 2)) {
            if (!(hex_value(c) >= 0 || c == ':' || c == '.')) return std::unexpected("invalid IPv6 address");
        }
        // The brackets remain part of the stored host, so href can put a port behind it without
        // ambiguity.
        return quirevane::common::lower_ascii(raw);
    }
    // Decoding comes before the character check below, so a "%2F" in the host turns into "/" and
    // is refused.
    std::string host = percent_decode(raw);
    const bool ascii =
        std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UIDNA, decltype(&uidna_close)> idna(
            uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI, &status), &uidna_close);
        if (U_FAILURE(status)) return std::unexpected("international domain names are not available");
        // The ASCII form of a name can be longer than its UTF-8 form, hence the spare room; if it
        // is still too small, ICU reports a failure status and the host is refused.
        std::string ascii_host(host.size() * 4 + 64, '\0');
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length = uidna_nameToASCII_UTF8(idna.get(), host.data(), static_cast<int32_t>(host.size()),
                                                ascii_host.data(), static_cast<int32_t>(ascii_host.size()),
                                                &info, &status);
        // ICU reports a failed call in `status` but problems with the name itself in info.errors,
        // so both must be checked.
        if (U_FAILURE(status) || info.errors != 0)
            return std::unexpected("invalid international domain name");
        // Cuts the unused rest of the buffer, whose zero bytes would otherwise fail the check
        // below.
        ascii_host.resize(static_cast<std::size_t>(length));
        host = ascii_host;
    }
    host = quirevane::common::lower_ascii(host);
    // Runs on the converted name, so characters produced by decoding or by the IDNA mapping are
    // checked as well.
    for (char c : host) {
        if (static_cast<unsigned char>(c) <= 0x20 ||
            std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos) {
            return std::unexpected("invalid domain character");
        }
    }
    return host;
}

}  // namespace

struct UrlParser {
    // Path, query and fragment of `rest` (which starts at a path or at "?"/"#").
    static void set_tail(Url& url, std::string_view rest, std::string_view path_prefix) {
        // The fragment is cut off before the query is looked for, because a "?" after "#" belongs
        // to the fragment: "a#b?c" has the fragment "b?c" and no query.
        std::size_t hash = rest.find('#');
        if (hash != std::string_view::npos) {
            url.fragment_ = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
            rest = rest.substr(0, hash);
        } else {
            url.fragment_.reset();
        }
        std::size_t question = rest.find('?');
        if (question != std::string_view::npos) {
            url.query_ = percent_encode(rest.substr(question + 1), EncodeSet::SpecialQuery);
            rest = rest.substr(0, question);
        } else {
            url.query_.reset();
        }
        // Prefix and rest are joined before normalising so that the reference can climb out of the
        // prefix: "/a/b/" with "../c" gives "/a/c".
        std::string path(path_prefix);
        path += rest;
        // Query and fragment are already cut off, so their backslashes are left alone.
        std::replace(path.begin(), path.end(), '\\', '/');
        // normalise_path writes the leading slash itself; leaving it in would add an empty first
        // segment.
        url.path_ = normalise_path(std::string_view(path).substr(path.starts_with('/') ? 1 : 0));
    }

    // `text` starts right after "//" (or the slashes that stand for it).
    static std::expected<void, std::string> set_authority_and_tail(Url& url, std::string_view text) {
        std::size_t end = 0;
        while (end < text.size() && !is_slash(text[end]) && text[end] != '?' && text[end] != '#') ++end;
        std::string_view authority = text.substr(0, end);
        std::string_view rest = text.substr(end);

        // `url` may be a copy of a base, so whatever this authority does not give must be cleared,
        // here and for the port below.
        url.username_.clear();
        url.password_.clear();
        // The last "@" ends the user info: in "a@b@host" the host is "host" and the user name is
        // stored as "a%40b".
        std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            std::size_t colon = userinfo.find(':');
            // Without a colon, substr(0, npos) takes the whole user info as the name.
            url.username_ = percent_encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
            if (colon != std::string_view::npos) {
                url.password_ = percent_encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
            }
            authority = authority.substr(at + 1);
        }

        std::string_view host_text = authority;
        std::string_view port_text;
        std::size_t colon = authority.rfind(':');
        std::size_t bracket = authority.rfind(']');
        // Colons inside an IPv6 address are no port separator. In "[::1]" the last colon (2) lies
        // before the bracket (4), so there is no port; in "[::1]:8080" it lies at 5 and the port
        // is "8080".
        if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
            host_text = authority.substr(0, colon);
            port_text = authority.substr(colon + 1);
        }
        url.port_.reset();
        if (!port_text.empty()) {
            // At most five digits keep std::stoi within range; 99999 passes here and is refused by
            // the next check.
            if (!std::all_of(port_text.begin(), port_text.end(), is_digit) || port_text.size() > 5) {
                return std::unexpected("invalid port number");
            }
            const int port = std::stoi(std::string(port_text));
            if (port > 65535) return std::unexpected("invalid port number");
            // The scheme's default is not stored: "https" with 443 leaves the port empty, with
            // 8443 keeps it. A scheme without a default compares unequal to any port, so its port
            // is kept.
            if (default_port(url.scheme_) != port) url.port_ = static_cast<std::uint16_t>(port);
        }
        // Only "file" may lack a host; for the other schemes parse_host refuses the empty text.
        if (host_text.empty() && url.scheme_ == "file") {
            url.host_.clear();
        } else {
            auto host = parse_host(host_text);
            if (!host) return std::unexpected(host.error());
            url.host_ = *host;
        }
        // An address that ends after its authority still gets the path "/".
        set_tail(url, rest.empty() ? std::string_view("/") : rest, "");
        return {};
    }

    static std::expected<Url, std::string> resolve_relative(const Url& base, std::string_view text) {
        // Starting from a copy lets the reference inherit each component that the branches below
        // do not replace.
        Url url = base;
        // A reference such as "//host/x" takes just the scheme from the base. This test must
        // precede the single-slash one, which would read the host as part of the path.
        if (text.size() >= 2 && is_slash(text[0]) && is_slash(text[1])) {
            auto done = set_authority_and_tail(url, text.substr(2));
            if (!done) return std::unexpected(done.error());
            return url;
        }
        if (!text.empty() && is_slash(text[0])) {
            set_tail(url, text, "");
        } else if (text.empty()) {
            // An empty reference names the base itself without its fragment; path and query stay.
            url.fragment_.reset();
        } else if (text[0] == '?') {
            // The text holds no path of its own, so the base's path is passed as prefix while the
            // query is replaced and the fragment replaced or dropped.
            set_tail(url, text, base.path_);
        } else if (text[0] == '#') {
            url.fragment_ = percent_encode(text.substr(1), EncodeSet::Fragment);
        } else {
            // Everything up to and including the last slash is the directory: base path "/a/b"
            // gives "/a/", and the reference "c" becomes "/a/c".
            std::string directory = base.path_.substr(0, base.path_.rfind('/') + 1);
            set_tail(url, text, directory);
        }
        return url;
    }

    static std::expected<Url, std::string> parse(std::string_view input, const Url* base) {
        // The views taken below point into this string, so it must live until the components have
        // been copied into the Url.
        const std::string text = clean_input(input);
        if (auto colon = scheme_end(text)) {
            std::string scheme = quirevane::common::lower_ascii(std::string_view(text).substr(0, *colon));
            std::string_view rest = std::string_view(text).substr(*colon + 1);
            const bool hierarchical = std::find(kHierarchicalSchemes.begin(), kHierarchicalSchemes.end(),
                                                scheme) != kHierarchicalSchemes.end();
            if (!hierarchical) {
                Url url;
                url.scheme_ = scheme;
                url.path_ = std::string(rest);
                return url;
            }
            if (base && base->scheme_ == scheme && base->hierarchical_ &&
                (rest.empty() || !is_slash(rest[0]))) {
                return resolve_relative(*base, rest);
            }
            Url url;
            url.scheme_ = scheme;
            url.hierarchical_ = true;
            while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
            auto done = set_authority_and_tail(url, rest);
            if (!done) return std::unexpected(done.error());
            return url;
        }
        if (!base) return std::unexpected("relative URL without a base");
        // An opaque base has no path segments to resolve against, so a reference can only replace
        // its fragment.
        if (!base->hierarchical_) {
            if (!text.starts_with('#')) return std::unexpected("relative URL with a cannot-be-a-base base");
            Url url = *base;
            url.fragment_ = percent_encode(std::string_view(text).substr(1), EncodeSet::Fragment);
            return url;
        }
        return resolve_relative(*base, text);
    }
};

std::expected<Url, std::string> Url::parse(std::string_view text) {
    return UrlParser::parse(text, nullptr);
}

std::expected<Url, std::string> Url::resolve(std::string_view reference) const {
    return UrlParser::parse(reference, this);
}

Url Url::without_user_info() const {
    Url copy = *this;
    copy.username_.clear();
    copy.password_.clear();
    return copy;
}

std::string Url::href() const {
    std::string out = scheme_ + ":";
    if (hierarchical_) {
        out += "//";
        // A password without a user name is still written, as ":pw@".
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) out += ":" + password_;
            out += '@';
        }
        out += host_;
        if (port_) out += ":" + std::to_string(*port_);
    }
    out += path_;
    // Tests for presence, not content: an empty query or fragment keeps its "?" or "#", so "/a?"
    // and "/a" stay different addresses.
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

}  // namespace converter_core
