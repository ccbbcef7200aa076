/*
 * Finds headers in a reply, decodes its body to UTF-8 and writes name and value pairs as form
 * data. Both reply helpers rest on one lookup that ignores case: the body's charset comes from the
 * Content-Type value it finds. The form writer works on plain bytes, so it escapes text in
 * whatever encoding the strings hold.
 */
#include "common/net/http_message.hpp"

#include <algorithm>

#include "common/ascii_text.hpp"
#include "common/net/charset_decoding.hpp"

namespace quirevane::common {
namespace {

// Not std::isalnum: under a single-byte locale it would pass bytes above 0x7F unencoded.
bool is_ascii_alphanumeric(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

const HttpHeader* HttpReply::find_header(std::string_view name) const {
    const auto found = std::ranges::find_if(
        headers, [&](const HttpHeader& header) { return equal_ignoring_ascii_case(header.name, name); });
    return found == headers.end() ? nullptr : &*found;
}

// An absent header and one with an empty value look the same here; find_header tells them apart.
std::string HttpReply::header(std::string_view name) const {
    const HttpHeader* found = find_header(name);
    return found ? found->value : std::string{};
}

std::string HttpReply::body_text() const {
    return decode_to_utf8(body, content_type_charset(header("Content-Type")).value_or(""));
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto encode = [](std::string& out, std::string_view text) {
        // Unsigned, so that a byte above 0x7F gives valid indexes into kHex: 0xE9 becomes "%E9".
        for (const unsigned char c : text) {
            if (is_ascii_alphanumeric(c) || c == '*' || c == '-' || c == '.' || c == '_') {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
            }
        }
    };
    std::string encoded;
    for (const auto& [name, value] : pairs) {
        // Every pair adds at least its '=', so the text is empty only before the first pair, even
        // if that pair is blank.
        if (!encoded.empty()) encoded += '&';
        encode(encoded, name);
        encoded += '=';
        encode(encoded, value);
    }
    return encoded;
}

}  // namespace quirevane::common
