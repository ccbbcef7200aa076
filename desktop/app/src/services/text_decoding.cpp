/*
 * Finds the charset named in a Content-Type header and converts bytes in that charset to UTF-8
 * through ICU. The bytes pass through ICU's UTF-16 string on the way, and a charset ICU cannot
 * open falls back to UTF-8.
 */
#include "services/text_decoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace quirevane::services {

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterHandle = std::unique_ptr<UConverter, ConverterCloser>;

std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    // Taking the character as unsigned char matters: std::tolower is undefined for negative
    // values, which bytes above 0x7F can be where char is signed.
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    return lowered;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Text of blanks alone must stop here, since substr throws when it starts at npos.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

ConverterHandle open_converter(std::string_view charset) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterHandle converter(ucnv_open(std::string(charset).c_str(), &status));
    // U_FAILURE is false for ICU's warnings, so a converter opened with a mere warning is kept.
    if (U_FAILURE(status)) converter.reset();
    return converter;
}

}  // namespace

std::string charset_of(std::string_view content_type) {
    std::size_t start = content_type.find(';');
    while (start != std::string_view::npos) {
        const std::size_t end = content_type.find(';', start + 1);
        // For the last parameter `end` is npos and the length comes out far too large; substr
        // clips it to the end of the header.
        const std::string_view parameter = trim(content_type.substr(start + 1, end - start - 1));
        const std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos && lower_ascii(trim(parameter.substr(0, equals))) == "charset") {
            std::string_view value = trim(parameter.substr(equals + 1));
            // Quotes are removed only as a pair, so "utf-8" in quotes gives utf-8, while a lone
            // quote stays in the value.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return std::string(value);
        }
        start = end;
    }
    return {};
}

std::string decode_to_utf8(std::string_view bytes, std::string_view charset) {
    ConverterHandle converter = charset.empty() ? nullptr : open_converter(charset);
    if (!converter) converter = open_converter("UTF-8");
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status);
    std::string utf8;
    if (U_SUCCESS(status)) text.toUTF8String(utf8);
    return utf8;
}

}  // namespace quirevane::services
