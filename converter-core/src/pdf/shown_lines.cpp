/*
 * Brings OCR lines into forms that can be compared across pages. spaced_text reads the raw
 * Markdown and has to come first, because the other functions undo no escapes and know only the
 * plain space and the ASCII digits. repeat_key folds its input itself, so a caller need not call
 * folded before it.
 */
#include "engine/pdf/shown_lines.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "common/ascii_text.hpp"

namespace converter_core::pdf {

using quirevane::common::is_ascii_punctuation;

std::string spaced_text(std::string_view text) {
    std::string spaced;
    spaced.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const char c = text[static_cast<std::size_t>(i)];
        if (static_cast<unsigned char>(c) < 0x80) {
            // The escaped character is copied below and stepped over, so the second of two
            // backslashes escapes nothing after it. A backslash before a letter or at the end of
            // the text stays.
            if (c == '\\' && i + 1 < length && is_ascii_punctuation(text[static_cast<std::size_t>(i) + 1]))
                ++i;
            const char shown = text[static_cast<std::size_t>(i)];
            spaced += shown == '\t' ? ' ' : shown;
            ++i;
            continue;
        }
        const int32_t start = i;
        UChar32 code_point = 0;
        U8_NEXT(bytes, i, length, code_point);
        // Ill-formed bytes give a negative code point and fall through to the last branch, which
        // copies them unchanged.
        if (code_point >= 0 && u_isUWhiteSpace(code_point))
            spaced += ' ';
        else if (code_point >= 0xFF10 && code_point <= 0xFF19)
            spaced += static_cast<char>('0' + (code_point - 0xFF10));
        else
            spaced.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return spaced;
}

std::string collapsed(std::string_view spaced) {
    std::string shown;
    shown.reserve(spaced.size());
    for (const char c : spaced)
        if (c != ' ' || !shown.ends_with(' ')) shown += c;
    return shown;
}

std::string folded(std::string_view shown) {
    // Pure ASCII needs no ICU. Other text may change length when folded, as "ß" becomes "ss", so
    // offsets into the result don't fit the input.
    if (std::all_of(shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return quirevane::common::lower_ascii(shown);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(shown.data(), static_cast<int32_t>(shown.size())))
        .foldCase()
        .toUTF8String(out);
    return out;
}

std::string repeat_key(std::string_view shown) {
    constexpr char number_sign = '\x1e';
    std::string key;
    for (const char c : folded(shown)) {
        const bool digit = c >= '0' && c <= '9';
        // "Page 9" and "Page 10" share a key, while "1.2" keeps two signs with the dot between
        // them.
        if (!digit)
            key += c;
        else if (!key.ends_with(number_sign))
            key += number_sign;
    }
    return key;
}

}  // namespace converter_core::pdf
