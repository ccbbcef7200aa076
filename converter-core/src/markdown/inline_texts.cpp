/*
 * Splits a stretch of Markdown into texts for inline parsing. The lines are first stripped of
 * indentation and quote marks, then walked once in order: a line becomes table cells, opens a new
 * text or joins the text before it. That choice rests on its own content, the quote depth and
 * standing of the line before, and whether a delimiter row has been met. The pieces are offsets
 * into the whole text, not into the stretch, so a caller can go straight back to the source
 * characters.
 */
#include "engine/markdown/inline_texts.hpp"

#include <algorithm>

#include "common/ascii_text.hpp"
#include "engine/markdown/pipe_table_bound.hpp"

namespace converter_core {
namespace {

struct QuotedLine {
    std::size_t content_begin = 0;  // after indentation and block quote marks
    std::size_t end = 0;
    std::size_t quote_depth = 0;
    std::string_view content;
};

// `end` is included in the walk, so an empty stretch still gives one empty line. For "> a\nb" from
// 0 to 5 the result is content 2 to 3 at depth 1, then content 4 to 5 at depth 0.
std::vector<QuotedLine> quoted_lines(std::string_view text, std::size_t begin, std::size_t end) {
    std::vector<QuotedLine> lines;
    for (std::size_t at = begin; at <= end;) {
        const std::size_t line_end = std::min(text.find('\n', at), end);
        QuotedLine line;
        line.content_begin = at;
        while (line.content_begin < line_end &&
               (text[line.content_begin] == ' ' || text[line.content_begin] == '\t' ||
                text[line.content_begin] == '>')) {
            if (text[line.content_begin] == '>') ++line.quote_depth;
            ++line.content_begin;
        }
        line.end = line_end;
        line.content = text.substr(line.content_begin, line_end - line.content_begin);
        lines.push_back(line);
        at = line_end + 1;
    }
    return lines;
}

bool is_space_or_end(std::string_view content, std::size_t at) {
    return at >= content.size() || content[at] == ' ' || content[at] == '\t';
}

bool is_atx_heading(std::string_view content) {
    // A line of marks alone finds no other character, and the cap at the line's size makes "##"
    // count as two marks and so as a heading.
    const std::size_t marks = std::min(content.find_first_not_of('#'), content.size());
    return marks >= 1 && marks <= 6 && is_space_or_end(content, marks);
}

bool is_list_item(std::string_view content) {
    // A marker with nothing at all after it is refused: in CommonMark an empty item cannot
    // interrupt a paragraph.
    if (!content.empty() && (content[0] == '-' || content[0] == '+' || content[0] == '*'))
        return content.size() > 1 && is_space_or_end(content, 1);
    std::size_t digits = 0;
    while (digits < content.size() && digits < 9 && content[digits] >= '0' && content[digits] <= '9')
        ++digits;
    return digits > 0 && digits + 1 < content.size() && (content[digits] == '.' || content[digits] == ')') &&
           is_space_or_end(content, digits + 1);
}

// A setext underline or a thematic break: a line of one block of its own.
bool is_rule_line(std::string_view content) {
    return !content.empty() && content.find_first_not_of("-=*_ \t") == std::string_view::npos;
}

// The cells of a table row: the pieces between its "|" that no backslash escapes.
void add_cells(std::string_view text, const QuotedLine& line, std::vector<InlineText>& texts) {
    std::size_t cell_begin = line.content_begin;
    // The walk includes `line.end`, which closes the last cell without a "|". Zero-length pieces
    // are dropped, so "| a | b |" gives 1 to 4 and 5 to 8, and nothing for the outer bars.
    for (std::size_t at = line.content_begin; at <= line.end; ++at) {
        if (at < line.end && (text[at] != '|' || is_backslash_escaped(text, line.content_begin, at)))
            continue;
        if (at > cell_begin) texts.push_back({{cell_begin, at}});
        cell_begin = at + 1;
    }
}

}  // namespace

bool is_backslash_escaped(std::string_view text, std::size_t begin, std::size_t at) {
    std::size_t backslashes = 0;
    while (at - backslashes > begin && text[at - backslashes - 1] == '\\') ++backslashes;
    // Backslashes pair up from the left: one before "|" escapes it, while two are an escaped
    // backslash and leave the "|" active.
    return backslashes % 2 == 1;
}

std::vector<InlineText> inline_texts(std::string_view text, std::size_t begin, std::size_t end) {
    const std::vector<QuotedLine> lines = quoted_lines(text, begin, end);
    std::vector<InlineText> texts;
    bool in_table = false;
    bool ends_its_text = true;  // the line before stands alone
    std::size_t depth_before = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QuotedLine& line = lines[i];
        // A table's rows run to the stretch's end; the line before its delimiter row is its header.
        in_table = in_table || (i + 1 < lines.size() && is_table_delimiter_row(lines[i + 1].content));
        if (in_table) {
            add_cells(text, line, texts);
            continue;
        }
        const bool alone = is_atx_heading(line.content) || is_rule_line(line.content);
        // A quote opens a block; a line of fewer quote marks may continue the quote's paragraph.
        if (texts.empty() || ends_its_text || alone || line.quote_depth > depth_before ||
            is_list_item(line.content))
            texts.emplace_back();
        texts.back().push_back({line.content_begin, line.end});
        // A heading or rule line also closes its own text, so "# T", "a", "b" gives two texts: the
        // heading, then "a" and "b" together.
        ends_its_text = alone;
        depth_before = line.quote_depth;
    }
    return texts;
}

}  // namespace converter_core
