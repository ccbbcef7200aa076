/*
 * Splits a data URL at its first comma and turns the part after it into bytes, by Base64 or by
 * percent-decoding as the header says. Percent-decoding cannot fail, since a malformed escape is
 * kept as plain text, so the Base64 path is the one that can reject data.
 */
#include "engine/pictures/data_url.hpp"

#include "common/ascii_text.hpp"
#include "common/base64.hpp"

namespace converter_core {
namespace {

bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<DataUrl> decode_data_url(std::string_view address) {
    const auto comma = address.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    // The first five characters are skipped unchecked, so the caller must have seen the "data:"
    // prefix already.
    const std::string header = quirevane::common::lower_ascii(address.substr(5, comma - 5));
    const std::string_view payload = address.substr(comma + 1);
    DataUrl decoded{header.substr(0, header.find(';')), {}};
    if (header.ends_with(";base64")) {
        std::string compact;
        for (char c : payload) {
            if (!is_html_space(c)) compact += c;
        }
        auto bytes = quirevane::common::decode_base64_strict(compact);
        if (!bytes) return std::nullopt;
        decoded.bytes = std::move(*bytes);
        return decoded;
    }
    const std::string bytes = percent_decoded(payload);
    decoded.bytes.assign(bytes.begin(), bytes.end());
    return decoded;
}

std::string percent_decoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            // "%2C" gives 2 * 16 + 12 = 44, a comma. The output is not decoded again: "%2541"
            // becomes "%41", not "A".
            decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

}  // namespace converter_core
