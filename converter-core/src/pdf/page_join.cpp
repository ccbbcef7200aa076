#include "engine/pdf/page_join.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <optional>

#include "engine/pdf/continued_tables.hpp"
#include "engine/pdf/ending_blocks.hpp"
#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {
namespace {

constexpr std::array<char32_t, 12> closing_marks = {0x22,   0x29,   0x5D,   0xBB,   0x2019, 0x201D,
                                                    0x203A, 0x300B, 0x300D, 0x300F, 0x3011, 0xFF09};
constexpr std::array<char32_t, 16> sentence_ends = {0x21,   0x2E,   0x3F,   0x589,  0x61F,  0x6D4,
                                                    0x964,  0x965,  0x1362, 0x2026, 0x22EF, 0x3002,
                                                    0xFF01, 0xFF0E, 0xFF1F, 0xFF61};
constexpr std::array<char32_t, 23> no_space_before = {
    0x21,   0x22,   0x2C,   0x2E,   0x3A,   0x3B,   0x3F,   0xBB,   0x2019, 0x201D, 0x203A, 0x3001,
    0x3002, 0x300B, 0x300D, 0x300F, 0xFF01, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF61};

template <std::size_t N>
bool in(const std::array<char32_t, N>& set, char32_t code_point) {
    return std::find(set.begin(), set.end(), code_point) != set.end();
}

// The page's lines without blank lines at either end, each without trailing white space.
std::string page_text(std::string_view markdown) {
    std::string text;
    text.reserve(markdown.size());
    std::size_t written = 0;  // the size of the text up to its last line that is not blank
    for (std::size_t start = 0; start < markdown.size();) {
        const std::size_t end = std::min(markdown.find('\n', start), markdown.size());
        const std::string_view line = trim_end(markdown.substr(start, end - start));
        start = end + 1;
        if (line.empty() && written == 0) continue;
        if (!text.empty()) text += '\n';
        text += line;
        if (!line.empty()) written = text.size();
    }
    text.resize(written);
    return text;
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

bool starts_with_capital(std::string_view text) {
    const auto first = first_significant(text);
    return first && u_isupper(static_cast<UChar32>(*first));
}

// The text's first line without its white space.
std::string_view first_line(std::string_view text) {
    return trim(text.substr(0, text.find('\n')));
}

// The line is a paragraph of its own, the text going on after it in another.
bool is_paragraph_of_one_line(std::string_view text, std::string_view line) {
    return text.substr(line.size()).starts_with("\n\n");
}

// A letter's closing or signature, a short line, ends the page ("Your loving son, Ben") and the next
// page opens the next letter with its salutation alone on its line ("Dear Anna,"): they stay apart.
bool letter_lines_apart(std::string_view output, std::string_view next) {
    const std::string_view written = trim_end(output);
    const std::string_view closing = trim(written.substr(written.rfind('\n') + 1));  // npos + 1 is 0
    const std::string_view opening = first_line(next);
    if (!is_short_line(closing) || !is_short_line(opening) || !starts_with_capital(closing) ||
        !starts_with_capital(opening) || !opening.ends_with(','))
        return false;
    return is_paragraph_of_one_line(trim_start(next), opening);
}

// The line is a name or initials ("Ann", "Ben Hale", "J. S."): each word starts with a capital, and
// only an initial ends in a full stop.
bool is_name(std::string_view line) {
    for (std::size_t start = 0; start < line.size();) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        const std::string_view word = line.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        if (!starts_with_capital(word)) return false;
        const auto last = last_significant(word);
        if (last && in(sentence_ends, *last) && !(word.size() == 2 && word[1] == '.')) return false;
    }
    return !line.empty();
}

// A letter's closing, a paragraph of one short line ending in a comma ("With love,"), ends the page
// and the next page opens with its signature, a name alone in its paragraph ("Ann", "J. S."): they
// stay apart, as a paragraph that runs on over the break never ends in one short line of names.
bool signature_apart(std::string_view output, std::string_view next) {
    const std::string_view written = trim_end(output);
    const std::size_t paragraph_start = written.rfind("\n\n");
    const std::string_view closing =
        trim(paragraph_start == std::string_view::npos ? written : written.substr(paragraph_start + 2));
    const std::string_view signature = first_line(next);
    if (closing.find('\n') != std::string_view::npos || !is_short_line(closing) ||
        !starts_with_capital(closing) || !closing.ends_with(',') || !is_short_line(signature) ||
        !is_name(signature))
        return false;
    const std::string_view rest = trim_start(next);
    return rest.size() == signature.size() || is_paragraph_of_one_line(rest, signature);
}

// A page whose first line is indented as a listing's opens one: the text of a paragraph or quote
// going on over a page starts at the margin.
bool opens_listing(std::string_view next) {
    return indentation(next) >= 4;
}

// Between the text of a paragraph and the next page: a paragraph break before a block, a line
// break after a sentence, a space between words, nothing after a broken word or inside CJK text.
GoesOn append_text_separator(std::string& output, std::string_view next) {
    if (starts_markdown_block(next)) {
        end_with_blank_line(output);
        return GoesOn::NewBlock;
    }
    const auto before = last_significant(output);
    if (!before) return GoesOn::SameLine;
    if (ends_sentence(output)) {
        if (output.ends_with('\n') || output.ends_with(' ')) return GoesOn::SameLine;
        output += '\n';
        return GoesOn::NextLine;
    }
    const auto after = first_significant(next);
    if (*before == U'-' || (after && in(no_space_before, *after)) || is_cjk_char(*before) ||
        (after && is_cjk_char(*after)))
        return GoesOn::SameLine;
    output += ' ';
    return GoesOn::SameLine;
}

GoesOn append_line_break(std::string& output) {
    output += '\n';
    return GoesOn::NextLine;
}

GoesOn append_paragraph_break(std::string& output) {
    end_with_blank_line(output);
    return GoesOn::NewBlock;
}

// The next page goes on in the block the output ends in where that block takes it as the
// Markdown reader reads the joined text: open fenced code takes every line, an indented listing
// the indented ones, a list its next item and a quote its next quoted line; a list item or a quote
// whose last sentence runs on takes the page's first words. After any other block, after a list
// or quote whose sentence ends, and where the page opens with an indented listing after a
// paragraph or a quote, the page starts a block of its own.
GoesOn append_separator(std::string& output, const EndingBlock& block, std::string_view next) {
    switch (block.kind) {
        case BlockKind::OpenFence:
            return append_line_break(output);
        case BlockKind::Closed:
            return append_paragraph_break(output);
        case BlockKind::IndentedCode:
            return indentation(next) >= 4 ? append_line_break(output) : append_paragraph_break(output);
        case BlockKind::ListItem:
            // Items of words without stops end where the next page opens a sentence at the margin;
            // text indented under the item goes on in it.
            if (starts_list_item(next)) return append_line_break(output);
            return ends_sentence(output) || (indentation(next) == 0 && starts_with_capital(next))
                       ? append_paragraph_break(output)
                       : append_text_separator(output, next);
        case BlockKind::Quote:
            if (indentation(next) < 4 && trim_start(next).starts_with('>')) return append_line_break(output);
            if (ends_sentence(output) || opens_listing(next)) return append_paragraph_break(output);
            return append_text_separator(output, next);
        case BlockKind::None:
        case BlockKind::Paragraph:
            if (opens_listing(next) || (!ends_sentence(output) &&
                                        (letter_lines_apart(output, next) || signature_apart(output, next))))
                return append_paragraph_break(output);
            break;
    }
    return append_text_separator(output, next);
}

// A quoted word broken at its hyphen at the page's foot ("> … well-") goes on in the next page's
// first quoted line ("> known …"): that line, without its quote mark, joins the line before.
std::optional<std::string_view> quoted_word_going_on(std::string_view output, const EndingBlock& block,
                                                     std::string_view next) {
    if (block.kind != BlockKind::Quote || last_significant(output) != U'-' || indentation(next) >= 4)
        return std::nullopt;
    std::string_view rest = trim_start(next);
    if (!rest.starts_with('>')) return std::nullopt;
    rest.remove_prefix(1);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    if (!starts_in_lower_case(rest) || rest.starts_with(' ')) return std::nullopt;
    return rest;
}

}  // namespace

// An inline formula ("$a_i + b$") is a word.
bool ends_sentence(std::string_view text) {
    const auto before = last_significant(text);
    return (before && in(sentence_ends, *before)) || trim_end(text).ends_with("$$");
}

bool is_short_line(std::string_view line) {
    return !line.empty() && std::count(line.begin(), line.end(), ' ') < 6;
}

bool starts_in_lower_case(std::string_view text) {
    const auto first = first_significant(text);
    return first && u_islower(static_cast<UChar32>(*first));
}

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
    EndingBlock block;               // the block the output ends in
    for (const OcrPageInput* page : pages_in_reading_order(pages)) {
        // A page without text neither starts nor ends a block.
        const std::string whole = page_text(page->markdown);
        if (whole.empty()) continue;
        const std::optional<std::string_view> rows = table ? rows_going_on(*table, whole) : std::nullopt;
        std::string_view text = whole;
        GoesOn goes_on = GoesOn::NewBlock;
        if (rows) {
            // The table goes on in the next line, its header row and rule shown once.
            goes_on = append_line_break(output);
            text = *rows;
        } else if (table) {
            // A table ends at the page's foot: no sentence goes on in its last row.
            end_with_blank_line(output);
        } else if (const auto going_on = quoted_word_going_on(output, block, text)) {
            goes_on = GoesOn::SameLine;
            text = *going_on;
        } else if (!output.empty()) {
            goes_on = append_separator(output, block, text);
        }
        block = block_at_end(text, block, goes_on);
        table = block.kind == BlockKind::OpenFence ? std::nullopt
                                                   : table_at_end(text, rows ? table : std::nullopt);
        output += text;
    }
    return std::string(trim_end(output));
}

}  // namespace converter_core::pdf
