/*
 * Turns bytes of web pages and other labelled text into UTF-8. For a page, a byte-order mark
 * decides first, then the Content-Type charset, then the page's own declaration, and last a guess
 * from the bytes. Text with a plain label skips that search and goes straight to the decoder.
 */
#include "common/net/charset_decoding.hpp"

#include "common/ascii_text.hpp"
#include "common/net/charset_detection.hpp"
#include "common/net/encoding_labels.hpp"
#include "common/net/html_prescan.hpp"
#include "common/net/standard_decoding.hpp"
#include "common/utf8_text.hpp"

namespace quirevane::common {
namespace {

// The encoding a byte-order mark names, and the mark's length.
struct ByteOrderMark {
    std::string_view encoding;
    std::size_t length;
};

std::optional<ByteOrderMark> byte_order_mark(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return ByteOrderMark{"UTF-8", 3};
    if (bytes.starts_with("\xFE\xFF")) return ByteOrderMark{"UTF-16BE", 2};
    if (bytes.starts_with("\xFF\xFE")) return ByteOrderMark{"UTF-16LE", 2};
    return std::nullopt;
}

// The page's own encoding when it names one, else the guess for undeclared bytes.
std::string_view page_encoding(std::string_view bytes, std::optional<std::string_view> content_type) {
    // A missing or unknown charset label is no error; the search moves on to what the page itself
    // declares.
    if (content_type) {
        if (const auto label = content_type_charset(*content_type)) {
            if (const auto encoding = encoding_for_label(*label)) return *encoding;
        }
    }
    if (const auto declared = declared_page_encoding(bytes)) return *declared;
    // Tested before the legacy detector, because text in a legacy encoding with bytes above 0x7F
    // seldom happens to form valid UTF-8.
    if (is_valid_utf8(bytes)) {
        // Seven-bit bytes are valid UTF-8; with escape sequences they can still be ISO-2022-JP.
        const bool escapes = bytes.find('\x1B') != std::string_view::npos;
        return escapes && detected_legacy_encoding(bytes) == "ISO-2022-JP" ? "ISO-2022-JP" : "UTF-8";
    }
    if (const auto detected = detected_legacy_encoding(bytes)) return *detected;
    return "windows-1252";
}

}  // namespace

// Returns the first charset parameter's value as written, without checking that the label is
// known. From "text/html; a; charset = utf-8 ; b=1" it skips "a", trims the name and value, and
// returns "utf-8".
std::optional<std::string> content_type_charset(std::string_view content_type) {
    // Parameters follow the type, each "name=value" after a semicolon; a value may be quoted.
    std::size_t at = content_type.find(';');
    while (at != std::string_view::npos) {
        const std::size_t name_start = at + 1;
        const std::size_t equals = content_type.find_first_of("=;", name_start);
        if (equals == std::string_view::npos) return std::nullopt;
        // A parameter without "=" ends at this semicolon, which then starts the next one.
        if (content_type[equals] == ';') {
            at = equals;
            continue;
        }
        const bool is_charset = equal_ignoring_ascii_case(
            trim_html_space(content_type.substr(name_start, equals - name_start)), "charset");
        std::size_t value_start = equals + 1;
        while (value_start < content_type.size() && is_html_space(content_type[value_start])) ++value_start;
        std::string value;
        std::size_t end = value_start;
        // Browsers take single quotes as well as the double quotes of HTTP.
        if (end < content_type.size() && (content_type[end] == '"' || content_type[end] == '\'')) {
            const char quote = content_type[end];
            // A semicolon inside quotes belongs to the value, and a backslash makes the next
            // character literal, even a quote. Without a closing quote the rest of the text is the
            // value.
            for (++end; end < content_type.size() && content_type[end] != quote; ++end) {
                if (content_type[end] == '\\' && end + 1 < content_type.size()) ++end;
                value += content_type[end];
            }
            // Anything between the closing quote and the next semicolon is ignored.
            end = content_type.find(';', end);
        } else {
            end = content_type.find(';', value_start);
            value = trim_html_space(content_type.substr(
                value_start, end == std::string_view::npos ? std::string_view::npos : end - value_start));
        }
        if (is_charset) {
            // An empty charset ends the search; later parameters are not tried.
            if (value.empty()) return std::nullopt;
            return value;
        }
        at = end;
    }
    return std::nullopt;
}

// An unknown label is decoded as UTF-8, with no look at the bytes to guess better.
std::string decode_to_utf8(std::string_view bytes, std::string_view charset_label) {
    return decode_in_encoding(bytes, encoding_for_label(charset_label).value_or("UTF-8"));
}

std::string decode_page_text(std::string_view bytes, std::optional<std::string_view> content_type) {
    // The mark outranks even the Content-Type header and is cut off so that it doesn't reach the
    // decoder as text.
    if (const auto mark = byte_order_mark(bytes))
        return decode_in_encoding(bytes.substr(mark->length), mark->encoding);
    return decode_in_encoding(bytes, page_encoding(bytes, content_type));
}

}  // namespace quirevane::common
