#include "engine/pdf/page_numbers.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace converter_core::pdf {
namespace {

// The number of a page: up to six digits, roman numerals of two letters or more in small or in
// capital letters, or digits after a capital letter and maybe a hyphen.
const std::string number = "(\\d{1,6}|[ivxlcdm]{2,}|[IVXLCDM]{2,}|[A-Z]-?\\d{1,4})";
const std::string dash = "[-\\x{2013}\\x{2014}]";
// The word for "page" before the number, in the languages of the program's readers.
const std::string page_word =
    "(?:[Pp]age|PAGE|[Ss]eite|SEITE|[Pp]\\x{E1}gina|P\\x{C1}GINA|[Pp]agina|PAGINA|[Pp]\\x{E1}g\\.|[Pp]\\.|"
    "S\\.|"
    "\\x{421}\\x{442}\\x{440}\\.|\\x{421}\\x{442}\\x{440}\\x{430}\\x{43D}\\x{438}\\x{446}\\x{430})";
// The word for "of" before the count of pages, or a slash.
const std::string of_word = "(?:of|OF|von|VON|de|DE|sur|di|van|\\x{438}\\x{437}|/)";
// "Page 12", "Page 12 of 40", "12 of 40", "12/40", "- 12 -", "[12]", "(12)", "第 12 页" and the
// bare number.
const std::string form = "(?:" + dash + "\\s*)?(?:" + page_word + "\\s*)?(?:\\x{7B2C}\\s*|\\[|\\()?" +
                         number + "(?:\\s*\\x{9875}|\\]|\\))?(?:\\s*" + of_word + "\\s*\\d{1,6})?(?:\\s*" +
                         dash + ")?";
// What sets a number off from the words beside it as a printed head sets it: a gap of two spaces
// or more, a bar or a middle dot, a dot or a dash between spaces, or a comma.
const std::string apart = "(?: {2,}| *[|\\x{00B7}\\x{2022}] *| +[.\\x{2013}\\x{2014}-] +|, +)";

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

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_capital(char c) {
    return c >= 'A' && c <= 'Z';
}

long digits_value(std::string_view digits) {
    long value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

std::optional<PageNumber> value_of(re2::StringPiece matched) {
    const std::string_view text(matched.data(), matched.size());
    if (text.empty()) return std::nullopt;
    if (is_digit(text[0])) return PageNumber{digits_value(text), 'd'};
    if (is_capital(text[0]) && text.size() > 1 && (is_digit(text[1]) || text[1] == '-'))
        return PageNumber{digits_value(text.substr(text[1] == '-' ? 2 : 1)), text[0]};
    std::string small(text);
    for (char& c : small)
        if (is_capital(c)) c = static_cast<char>(c - 'A' + 'a');
    const auto value = roman_value(small);
    if (!value) return std::nullopt;
    return PageNumber{*value, is_capital(text[0]) ? 'R' : 'r'};
}

// Cheap looks at the words at a line's ends, which spare most lines the patterns: a page number
// is a word that holds a digit or is made of roman letters, or a word of the forms around one.
bool may_be_number_word(std::string_view word) {
    const auto roman = [](std::string_view letters) {
        return std::all_of(
                   letters.begin(), letters.end(),
                   [](char c) { return std::string_view("ivxlcdm").find(c) != std::string_view::npos; }) ||
               std::all_of(letters.begin(), letters.end(), [](char c) {
                   return std::string_view("IVXLCDM").find(c) != std::string_view::npos;
               });
    };
    for (const std::string_view strip : {"-", "\u2013", "\u2014", "[", "]", "(", ")"}) {
        while (word.starts_with(strip)) word.remove_prefix(strip.size());
        while (word.ends_with(strip)) word.remove_suffix(strip.size());
    }
    return !word.empty() && (std::any_of(word.begin(), word.end(), is_digit) || roman(word) ||
                             word.starts_with("\u7B2C") || word.ends_with("\u9875"));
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

// A page number may open the line: its first word, or the one after a dash or the word "page"; or
// close it: its last word, or the one before a dash or the word for "page".
bool may_start_with_number(const std::vector<std::string_view>& words) {
    return (!words.empty() && may_be_number_word(words[0])) ||
           (words.size() > 1 && may_be_number_word(words[1]));
}

bool may_end_with_number(const std::vector<std::string_view>& words) {
    return (!words.empty() && may_be_number_word(words.back())) ||
           (words.size() > 1 && may_be_number_word(words[words.size() - 2]));
}

}  // namespace

std::optional<PageNumber> whole_line_page_number(std::string_view shown) {
    static const RE2 whole(form);
    const std::vector<std::string_view> words = words_of(shown);
    if (!may_start_with_number(words) || !may_end_with_number(words)) return std::nullopt;
    re2::StringPiece matched;
    if (!RE2::FullMatch(re2::StringPiece(shown.data(), shown.size()), whole, &matched)) return std::nullopt;
    return value_of(matched);
}

std::vector<LineWithoutNumber> without_page_number(std::string_view spaced) {
    static const RE2 at_start(form + apart + "(\\S.*)");
    static const RE2 at_end("(.*?\\S)" + apart + form);
    const re2::StringPiece line(spaced.data(), spaced.size());
    std::vector<LineWithoutNumber> found;
    re2::StringPiece matched;
    re2::StringPiece rest;
    const std::vector<std::string_view> words = words_of(spaced);
    if (words.size() < 2) return found;
    if (may_start_with_number(words) && RE2::FullMatch(line, at_start, &matched, &rest))
        if (const auto value = value_of(matched))
            found.push_back({{rest.data(), rest.size()}, NumberSide::Start, *value});
    if (may_end_with_number(words) && RE2::FullMatch(line, at_end, &rest, &matched))
        if (const auto value = value_of(matched))
            found.push_back({{rest.data(), rest.size()}, NumberSide::End, *value});
    return found;
}

}  // namespace converter_core::pdf
