#include "engine/pdf/page_numbers.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace converter_core::pdf {
namespace {

// The number of a page: up to six digits, or small roman numerals of two letters or more.
const std::string number = "(\\d{1,6}|[ivxlcdm]{2,})";
const std::string dash = "[-\\x{2013}\\x{2014}]";
// "Page 12", "Page 12 of 40", "12 of 40", "- 12 -" and the bare number.
const std::string form =
    "(?:[Pp]age\\s*)?" + dash + "?\\s*" + number + "(?:\\s+of\\s+\\d{1,6})?\\s*" + dash + "?";
// What sets a number off from the words beside it: spaces, or a bar or a dot between spaces.
const std::string apart = "(?:\\s*[|\\x{00B7}\\x{2022}]\\s*|\\s+)";

std::optional<long> roman_value(std::string_view letters) {
    static const RE2 roman("m{0,3}(?:cm|cd|d?c{0,3})(?:xc|xl|l?x{0,3})(?:ix|iv|v?i{0,3})");
    if (!RE2::FullMatch(re2::StringPiece(letters.data(), letters.size()), roman)) return std::nullopt;
    const auto value_of = [](char letter) {
        switch (letter) {
            case 'i':
                return 1L;
            case 'v':
                return 5L;
            case 'x':
                return 10L;
            case 'l':
                return 50L;
            case 'c':
                return 100L;
            case 'd':
                return 500L;
            default:
                return 1000L;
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

// Cheap looks at the words at a line's ends, which spare most lines the patterns: a page number
// is a word of digits or of small roman letters, maybe between dashes, maybe after "Page".
bool is_number_word(std::string_view word) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto roman = [](char c) { return std::string_view("ivxlcdm").find(c) != std::string_view::npos; };
    return !word.empty() &&
           (std::all_of(word.begin(), word.end(), digit) || std::all_of(word.begin(), word.end(), roman));
}

std::string_view without_dashes(std::string_view word) {
    for (const std::string_view dash_sign : {"-", "\u2013", "\u2014"}) {
        while (word.starts_with(dash_sign)) word.remove_prefix(dash_sign.size());
        while (word.ends_with(dash_sign)) word.remove_suffix(dash_sign.size());
    }
    return word;
}

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t end = std::min(line.find_first_of(" |", start), line.size());
        if (end > start) words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The first word that is not a dash alone, from the start or from the end.
std::string_view outer_word(const std::vector<std::string_view>& words, bool from_end) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = without_dashes(words[from_end ? words.size() - 1 - i : i]);
        if (!word.empty()) return word;
    }
    return {};
}

bool may_start_with_number(const std::vector<std::string_view>& words) {
    if (words.empty()) return false;
    return words.front().starts_with("Page") || words.front().starts_with("page") ||
           is_number_word(outer_word(words, false));
}

bool may_end_with_number(const std::vector<std::string_view>& words) {
    return is_number_word(outer_word(words, true));
}

}  // namespace

std::optional<long> whole_line_page_number(std::string_view shown) {
    static const RE2 whole(form);
    const std::vector<std::string_view> words = words_of(shown);
    if (!may_start_with_number(words) || !may_end_with_number(words)) return std::nullopt;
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
    const std::vector<std::string_view> words = words_of(shown);
    if (words.size() > 1 && may_start_with_number(words) && RE2::FullMatch(line, at_start, &digits, &rest))
        if (const auto value = value_of(digits))
            found.push_back({{rest.data(), rest.size()}, NumberSide::Start, *value});
    if (words.size() > 1 && may_end_with_number(words) && RE2::FullMatch(line, at_end, &rest, &digits))
        if (const auto value = value_of(digits))
            found.push_back({{rest.data(), rest.size()}, NumberSide::End, *value});
    return found;
}

}  // namespace converter_core::pdf
