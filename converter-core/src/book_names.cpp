/*
 * Both functions walk their text one code point at a time, copy the bytes of what they keep and
 * put a single "_" in place of anything else. They trim only after that mapping, and either can
 * end up with an empty string, which the caller has to handle.
 */
#include "engine/book_names.hpp"

#include <unicode/uchar.h>

#include "common/utf8_text.hpp"

namespace converter_core {
namespace {

bool is_numeric(UChar32 code_point) {
    const auto category = u_charType(code_point);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace

std::string safe_name(std::string_view title) {
    std::string mapped;
    mapped.reserve(title.size());
    quirevane::common::for_each_code_point(title, [&](UChar32 code_point, std::string_view bytes) {
        // A negative code point is turned down before the ICU lookups and becomes "_".
        const bool keep =
            code_point >= 0 && (u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC) || is_numeric(code_point) ||
                                code_point == ' ' || code_point == '-' || code_point == '_');
        if (keep) {
            mapped.append(bytes);
        } else {
            mapped += '_';
        }
    });
    return std::string(quirevane::common::trim_white_space(mapped));
}

std::string sanitize_file_stem(std::string_view stem) {
    static constexpr std::string_view forbidden = "<>:\"/\\|?*";
    std::string mapped;
    mapped.reserve(stem.size());
    quirevane::common::for_each_code_point(stem, [&](UChar32 code_point, std::string_view bytes) {
        // A negative code point also counts as control here, because it is below 0x1F.
        const bool control = code_point <= 0x1F || (code_point >= 0x7F && code_point <= 0x9F);
        // The range test has to come before the cast: U+012F cut down to one byte would be 0x2F,
        // "/", and be replaced by mistake.
        if (control ||
            (code_point < 0x80 && forbidden.find(static_cast<char>(code_point)) != std::string_view::npos)) {
            mapped += '_';
        } else {
            mapped.append(bytes);
        }
    });
    // "..a/b.." is "..a_b.." by now, so first is 2, last is 4 and "a_b" is returned; a stem of
    // dots alone gives an empty one.
    const auto first = mapped.find_first_not_of('.');
    if (first == std::string::npos) return {};
    const auto last = mapped.find_last_not_of('.');
    return mapped.substr(first, last - first + 1);
}

}  // namespace converter_core
