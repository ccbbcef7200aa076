#include "engine/pdf/page_join.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <optional>

#include "engine/pdf/continued_tables.hpp"
#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {
namespace {

constexpr std::array<char32_t, 12> closing_marks = {0x22,   0x29,   0x5D,   0xBB,   0x2019, 0x201D,
                                                    0x203A, 0x300B, 0x300D, 0x300F, 0x3011, 0xFF09};
constexpr std::array<char32_t, 17> sentence_ends = {0x21,   0x24,   0x2E,   0x3F,   0x589,  0x61F,
                                                    0x6D4,  0x964,  0x965,  0x1362, 0x2026, 0x22EF,
                                                    0x3002, 0xFF01, 0xFF0E, 0xFF1F, 0xFF61};
constexpr std::array<char32_t, 23> no_space_before = {
    0x21,   0x22,   0x2C,   0x2E,   0x3A,   0x3B,   0x3F,   0xBB,   0x2019, 0x201D, 0x203A, 0x3001,
    0x3002, 0x300B, 0x300D, 0x300F, 0xFF01, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF61};

template <std::size_t N>
bool in(const std::array<char32_t, N>& set, char32_t code_point) {
    return std::find(set.begin(), set.end(), code_point) != set.end();
}

// The page's lines without blank lines at either end, each without trailing white space.
std::string page_text(std::string_view markdown) {
    auto lines = split_lines(markdown);
    const auto first = std::find_if(lines.begin(), lines.end(), [](auto line) { return !is_blank(line); });
    if (first == lines.end()) return {};
    const auto last = std::find_if(lines.rbegin(), lines.rend(), [](auto line) { return !is_blank(line); });
    std::vector<std::string_view> kept(first, last.base());
    for (auto& line : kept) line = trim_end(line);
    return join_lines(kept);
}

// The last character of the text that is neither white space nor a closing mark.
std::optional<char32_t> last_significant(std::string_view text) {
    auto offset = static_cast<std::int32_t>(text.size());
    while (offset > 0) {
        UChar32 code_point = 0;
        U8_PREV(text.data(), 0, offset, code_point);
        if (code_point < 0) return static_cast<char32_t>(0xFFFD);
        const auto character = static_cast<char32_t>(code_point);
        if (!is_white_space(character) && !in(closing_marks, character)) return character;
    }
    return std::nullopt;
}

std::optional<char32_t> first_significant(std::string_view text) {
    const std::string_view rest = trim_start(text);
    if (rest.empty()) return std::nullopt;
    std::int32_t offset = 0;
    UChar32 code_point = 0;
    U8_NEXT(rest.data(), offset, static_cast<std::int32_t>(rest.size()), code_point);
    return code_point < 0 ? static_cast<char32_t>(0xFFFD) : static_cast<char32_t>(code_point);
}

void end_with_blank_line(std::string& output) {
    if (!output.ends_with('\n')) output += '\n';
    if (!output.ends_with("\n\n")) output += '\n';
}

void append_separator(std::string& output, std::string_view next) {
    const std::string_view start = next.substr(std::min(next.find_first_not_of("\r\n"), next.size()));
    if (starts_markdown_block(start)) {
        end_with_blank_line(output);
        return;
    }
    const auto before = last_significant(output);
    if (!before) return;
    if (in(sentence_ends, *before)) {
        if (!output.ends_with('\n') && !output.ends_with(' ')) output += '\n';
        return;
    }
    const auto after = first_significant(next);
    if (*before == U'-' || (after && in(no_space_before, *after)) || is_cjk_char(*before) ||
        (after && is_cjk_char(*after)))
        return;
    output += ' ';
}

}  // namespace

bool is_cjk_char(char32_t c) {
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF66 && c <= 0xFF9F);
}

bool is_ordered_list_item(std::string_view text) {
    const std::string_view rest = trim_start(text);
    const std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
    return digits > 0 && rest.size() >= digits + 2 && rest[digits] == '.' &&
           (rest[digits + 1] == ' ' || rest[digits + 1] == '\t');
}

bool starts_markdown_block(std::string_view text) {
    const std::string_view rest = trim_start(text);
    if (rest.empty()) return false;
    if (rest.starts_with('#') || rest.starts_with('|')) return true;
    if (rest.starts_with("> ") || rest.starts_with("- ") || rest.starts_with("* ") || rest.starts_with("+ "))
        return true;
    if (rest.starts_with("```") || rest.starts_with("~~~")) return true;
    return is_ordered_list_item(rest);
}

std::string join_page_texts(const std::vector<OcrPageInput>& pages) {
    std::string output;
    std::optional<OpenTable> table;  // the table the output ends in
    for (const OcrPageInput* page : pages_in_reading_order(pages)) {
        const std::string whole = page_text(page->markdown);
        if (whole.empty()) continue;
        const std::optional<std::string_view> rows = table ? rows_going_on(*table, whole) : std::nullopt;
        std::string_view text = whole;
        if (rows) {
            // The table goes on in the next line, its header row and rule shown once.
            output += '\n';
            text = *rows;
        } else if (table) {
            // A table ends at the page's foot: no sentence goes on in its last row.
            end_with_blank_line(output);
        } else if (!output.empty()) {
            append_separator(output, text);
        }
        table = table_at_end(text, rows ? table : std::nullopt);
        output += text;
    }
    return std::string(trim_end(output));
}

}  // namespace converter_core::pdf
