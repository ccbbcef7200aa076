#pragma once

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace quirevane::common {

// Calls `visit` with every code point of a UTF-8 text and the bytes that encode it; an invalid
// sequence is handed over as -1 with its bytes.
template <typename Visit>
void for_each_code_point(std::string_view text, Visit visit) {
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 code_point = 0;
        U8_NEXT(text.data(), offset, length, code_point);
        visit(code_point,
              text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
}

inline bool is_valid_utf8(std::string_view text) {
    bool valid = true;
    for_each_code_point(text,
                        [&](UChar32 code_point, std::string_view) { valid = valid && code_point >= 0; });
    return valid;
}

// Appends the UTF-8 bytes of a code point.
inline void append_utf8(std::string& out, std::uint32_t code_point) {
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(code_point));
    out.append(bytes, static_cast<std::size_t>(length));
}

// The text with every control character (U+0000 to U+001F, U+007F to U+009F) and the line and
// paragraph separators (U+2028, U+2029) written as an escape: \n, \r, \t, else \xHH below U+0080
// and \u{HHHH} above. So outside text cannot break a line or send a terminal sequence. Invalid
// bytes and every other character are kept as they are.
inline std::string escape_control_characters(std::string_view text) {
    const auto needs_escape = [](UChar32 code_point) {
        return (code_point >= 0 && code_point < 0x20) || (code_point >= 0x7F && code_point <= 0x9F) ||
               code_point == 0x2028 || code_point == 0x2029;
    };
    std::string out;
    out.reserve(text.size());
    for_each_code_point(text, [&](UChar32 code_point, std::string_view bytes) {
        if (!needs_escape(code_point)) {
            out.append(bytes);
            return;
        }
        static constexpr char digits[] = "0123456789ABCDEF";
        const auto digit = [&](int shift) { return digits[(code_point >> shift) & 0xF]; };
        if (code_point == '\n') {
            out += "\\n";
        } else if (code_point == '\r') {
            out += "\\r";
        } else if (code_point == '\t') {
            out += "\\t";
        } else if (code_point < 0x80) {
            out += {'\\', 'x', digit(4), digit(0)};
        } else {
            out += {'\\', 'u', '{', digit(12), digit(8), digit(4), digit(0), '}'};
        }
    });
    return out;
}

// Unicode white space trimmed from both ends.
inline std::string_view trim_white_space(std::string_view text) {
    std::size_t start = text.size();
    std::size_t end = 0;
    std::size_t offset = 0;
    for_each_code_point(text, [&](UChar32 code_point, std::string_view bytes) {
        if (code_point < 0 || !u_isUWhiteSpace(code_point)) {
            start = std::min(start, offset);
            end = offset + bytes.size();
        }
        offset += bytes.size();
    });
    return start >= end ? std::string_view() : text.substr(start, end - start);
}

}  // namespace quirevane::common
