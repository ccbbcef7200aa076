/*
 * Turns a book title into a file stem by testing each code point with ICU and trimming the result.
 */
#include "pdf/book_output.hpp"

#include <unicode/uchar.h>

#include "utf8_text.hpp"

namespace quirevane::pdf {

namespace {

// A negative value is refused before any ICU lookup.
bool keeps(UChar32 code_point) {
    if (code_point < 0) return false;
    if (code_point == ' ' || code_point == '-' || code_point == '_') return true;
    if (u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(code_point);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string epub_file_stem(std::string_view title) {
    std::string stem;
    stem.reserve(title.size());
    converter_core::for_each_code_point(title, [&](UChar32 code_point, std::string_view bytes) {
        // Kept characters keep their original bytes, and each refused one gives one underscore:
        // "A/B: C" becomes "A_B_ C".
        if (keeps(code_point))
            stem.append(bytes);
        else
            stem.push_back('_');
    });
    return std::string(converter_core::trim_white_space(stem));
}

}  // namespace quirevane::pdf
