#include "engine/pdf/page_numbers.hpp"

#include <re2/re2.h>

#include <charconv>
#include <string>

namespace converter_core::pdf {
namespace {

// The number of a page: up to six digits, or small roman numerals of two letters or more.
const std::string number = "(\\d{1,6}|[ivxlcdm]{2,})";
const std::string dash = "[-\\x{2013}\\x{2014}]";
// "Page 12", "Page 12 of 40", "12 of 40", "- 12 -" and the bare number.
const std::string form = "(?:[Pp]age\\s*)?" + dash + "?\\s*" + number + "(?:\\s+of\\s+\\d{1,6})?\\s*" + dash + "?";
// What sets a number off from the words beside it: spaces, or a bar or a dot between spaces.
const std::string apart = "(?:\\s*[|\\x{00B7}\\x{2022}]\\s*|\\s+)";

std::optional<long> roman_value(std::string_view letters) {
    static const RE2 roman("m{0,3}(?:cm|cd|d?c{0,3})(?:xc|xl|l?x{0,3})(?:ix|iv|v?i{0,3})");
    if (!RE2::FullMatch(re2::StringPiece(letters.data(), letters.size()), roman)) return std::nullopt;
    const auto value_of = [](char letter) {
        switch (letter) {
            case 'i': return 1L;
            case 'v': return 5L;
            case 'x': return 10L;
            case 'l': return 50L;
            case 'c': return 100L;
            case 'd': return 500L;
            default: return 1000L;
        }
    };
    long total = 0;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const long value = value_of(letters[i]);
        total += i + 1 < letters.size() && value < value_of(letters[i + 1]) ? -value : value;
    }
    return total;
}

std::optional<long> value_of(re2::StringPiece digits_or_letters) {
    const std::string_view text(digits_or_letters.data(), digits_or_letters.size());
    if (text.empty()) return std::nullopt;
    if (text[0] < '0' || text[0] > '9') return roman_value(text);
    long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

std::optional<long> whole_line_page_number(std::string_view shown) {
    static const RE2 whole(form);
    re2::StringPiece digits;
    if (!RE2::FullMatch(re2::StringPiece(shown.data(), shown.size()), whole, &digits)) return std::nullopt;
    return value_of(digits);
}

std::vector<LineWithoutNumber> without_page_number(std::string_view shown) {
    static const RE2 at_start(form + apart + "(\\S.*)");
    static const RE2 at_end("(.*?\\S)" + apart + form);
    const re2::StringPiece line(shown.data(), shown.size());
    std::vector<LineWithoutNumber> found;
    re2::StringPiece digits;
    re2::StringPiece rest;
    if (RE2::FullMatch(line, at_start, &digits, &rest))
        if (const auto value = value_of(digits)) found.push_back({{rest.data(), rest.size()}, NumberSide::Start, *value});
    if (RE2::FullMatch(line, at_end, &rest, &digits))
        if (const auto value = value_of(digits)) found.push_back({{rest.data(), rest.size()}, NumberSide::End, *value});
    return found;
}

}  // namespace converter_core::pdf
