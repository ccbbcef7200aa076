#include "engine/pdf/page_numbers.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "common/ascii_text.hpp"

namespace converter_core::pdf {
namespace {

// The number of a page: up to six digits, roman numerals of two letters or more in small or in
// capital letters, or digits after a prefix: a capital letter, maybe with a dash, or a chapter's
// number in digits or capital roman numerals and a dash.
const std::string hyphen = "[-\\x{2010}\\x{2011}\\x{2013}]";
const std::string number = "(\\d{1,6}|[ivxlcdm]{2,}|[IVXLCDM]{2,}|[A-Z]" + hyphen +
                           "?\\d{1,4}|(?:\\d{1,3}|[IVXLC]{2,6})" + hyphen + "\\d{1,4})";
const std::string dash = "[-\\x{2013}\\x{2014}]";
// The word for "page" before the number, in the languages of the program's readers (English and
// French, German, Spanish and Portuguese, Italian, Dutch, Polish, Czech, Croatian and Slovene,
// Swedish, Danish and Norwegian, Finnish, Turkish, Russian and Ukrainian), and the Chinese and
// Japanese ordinal sign.
const std::string page_before =
    "((?i:page|p\\.|pg\\.|seite|s\\.|p\\x{E1}gina|p\\x{E1}g\\.|pag\\.|pagina|blz\\.|bladzijde|strona|str\\.|"
    "strana|stranica|stran|sida|side|sivu|sayfa|"
    "\\x{441}\\x{442}\\x{440}\\x{430}\\x{43D}\\x{438}\\x{446}\\x{430}|\\x{441}\\x{442}\\x{440}\\.|"
    "\\x{441}\\x{442}\\x{43E}\\x{440}\\x{456}\\x{43D}\\x{43A}\\x{430}|\\x{441}\\x{442}\\x{43E}\\x{440}\\.)|"
    "\\x{7B2C})";
// The word for "page" after the number: Chinese, Japanese and Korean.
const std::string page_after =
    "(?:\\s*(?:\\x{9875}|\\x{9801}|\\x{30DA}\\x{30FC}\\x{30B8}|\\x{D398}\\x{C774}\\x{C9C0}|\\x{CABD}))";
// The word for "of" before the count of pages, or a slash; in Chinese, "in all".
const std::string of_word = "((?i:of|von|de|sur|di|van|z|ze|od|av|af|\\x{438}\\x{437}|\\x{437})|/|\\x{5171})";
const std::string open_bracket = "(?:\\[|\\(|\\x{FF3B}|\\x{FF08}|\\x{3010}|\\x{3014})";
const std::string close_bracket = "(?:\\]|\\)|\\x{FF3D}|\\x{FF09}|\\x{3011}|\\x{3015})";
// "Page 12", "Page 12 of 40", "12 of 40", "12/40", "- 12 -", "[ 12 ]", "(12)", "12 ページ",
// "第 12 页 共 80 页" and the bare number: the page word, the number and the word for "of" are
// captured.
const std::string form = "(?:" + dash + "\\s*)?(?:" + page_before + "\\s*)?(?:" + open_bracket + "\\s*)?" +
                         number + "(?:\\s*" + close_bracket + ")?" + page_after + "?(?:\\s*" + of_word +
                         "\\s*\\d{1,6}" + page_after + "?)?(?:\\s*" + dash + ")?";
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

std::string_view view_of(re2::StringPiece piece) {
    return {piece.data(), piece.size()};
}

// Where the dash between a number's prefix and its digits stands, and its length in bytes.
std::optional<std::pair<std::size_t, std::size_t>> dash_in(std::string_view number) {
    for (std::size_t i = 0; i < number.size(); ++i) {
        if (number[i] == '-') return std::pair(i, std::size_t{1});
        for (const std::string_view wide : {"\u2010", "\u2011", "\u2013"})
            if (number.substr(i).starts_with(wide)) return std::pair(i, wide.size());
    }
    return std::nullopt;
}

std::optional<PageNumber> value_of(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (const auto dash = dash_in(text))
        return PageNumber{digits_value(text.substr(dash->first + dash->second)),
                          std::string(text.substr(0, dash->first)) + "-"};
    if (is_digit(text[0])) return PageNumber{digits_value(text), "1"};
    if (is_capital(text[0]) && text.size() > 1 && is_digit(text[1]))
        return PageNumber{digits_value(text.substr(1)), std::string(1, text[0]) + "-"};
    std::string small(text);
    for (char& c : small)
        if (is_capital(c)) c = static_cast<char>(c - 'A' + 'a');
    const auto value = roman_value(small);
    if (!value) return std::nullopt;
    return PageNumber{*value, is_capital(text[0]) ? "I" : "i"};
}

// The number of a matched form. "Side" is a page in Danish and Norwegian but also a side of a
// record or a match, so it makes a page number only with the count of pages after it.
std::optional<PageNumber> number_of_form(re2::StringPiece page_word, re2::StringPiece number,
                                         re2::StringPiece of) {
    if (of.empty() && quirevane::common::equal_ignoring_ascii_case(view_of(page_word), "side"))
        return std::nullopt;
    return value_of(view_of(number));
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
    for (const std::string_view strip : {"-", "\u2013", "\u2014", "[", "]", "(", ")", "\uFF3B", "\uFF3D",
                                         "\uFF08", "\uFF09", "\u3010", "\u3011", "\u3014", "\u3015"}) {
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

// Whether the line holds a number followed by the count of pages: digits, a slash or a short
// word of letters, digits; a cheap look that spares most lines the pattern.
bool may_hold_count(std::string_view shown) {
    for (std::size_t at = 0; at < shown.size(); ++at) {
        if (!is_digit(shown[at]) || (at + 1 < shown.size() && is_digit(shown[at + 1]))) continue;
        std::size_t next = at + 1;
        if (next < shown.size() && shown[next] == ' ') ++next;
        const std::size_t word = next;
        const auto in_word = [&](char c) {
            return c == '/' || static_cast<unsigned char>(c) >= 0x80 || quirevane::common::is_ascii_letter(c);
        };
        while (next < shown.size() && next - word < 6 && in_word(shown[next])) ++next;
        if (next == word) continue;
        if (next < shown.size() && shown[next] == ' ') ++next;
        if (next < shown.size() && is_digit(shown[next])) return true;
    }
    return false;
}

}  // namespace

std::optional<PageNumber> whole_line_page_number(std::string_view shown) {
    static const RE2 whole(form);
    const std::vector<std::string_view> words = words_of(shown);
    if (!may_start_with_number(words) || !may_end_with_number(words)) return std::nullopt;
    re2::StringPiece page_word;
    re2::StringPiece number;
    re2::StringPiece of;
    if (!RE2::FullMatch(re2::StringPiece(shown.data(), shown.size()), whole, &page_word, &number, &of))
        return std::nullopt;
    return number_of_form(page_word, number, of);
}

std::vector<LineWithoutNumber> without_page_number(std::string_view spaced) {
    static const RE2 at_start(form + apart + "(\\S.*)");
    static const RE2 at_end("(.*?\\S)" + apart + form);
    const re2::StringPiece line(spaced.data(), spaced.size());
    std::vector<LineWithoutNumber> found;
    re2::StringPiece page_word;
    re2::StringPiece number;
    re2::StringPiece of;
    re2::StringPiece rest;
    const std::vector<std::string_view> words = words_of(spaced);
    if (words.size() < 2) return found;
    if (may_start_with_number(words) && RE2::FullMatch(line, at_start, &page_word, &number, &of, &rest))
        if (const auto value = number_of_form(page_word, number, of))
            found.push_back({view_of(rest), NumberSide::Start, *value});
    if (may_end_with_number(words) && RE2::FullMatch(line, at_end, &rest, &page_word, &number, &of))
        if (const auto value = number_of_form(page_word, number, of))
            found.push_back({view_of(rest), NumberSide::End, *value});
    return found;
}

std::optional<NumberInside> page_number_inside(std::string_view shown) {
    static const RE2 inside("(.*? |)" + page_before + " ?(\\d{1,6})( ?" + of_word + " ?\\d{1,6}(?: .*|))");
    if (!may_hold_count(shown)) return std::nullopt;
    re2::StringPiece before;
    re2::StringPiece page_word;
    re2::StringPiece number;
    re2::StringPiece after;
    if (!RE2::FullMatch(re2::StringPiece(shown.data(), shown.size()), inside, &before, &page_word, &number,
                        &after) ||
        quirevane::common::equal_ignoring_ascii_case(view_of(page_word), "side"))
        return std::nullopt;
    return NumberInside{view_of(before), view_of(after), {digits_value(view_of(number)), "1"}};
}

}  // namespace converter_core::pdf
