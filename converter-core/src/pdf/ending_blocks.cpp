#include "engine/pdf/ending_blocks.hpp"

#include <algorithm>
#include <utility>

#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

struct ListMarker {
    bool interrupts_paragraph;  // a bullet or "1." with text after it
};

// The marker of a list item the text (a line without its indentation) opens.
std::optional<ListMarker> list_marker(std::string_view text) {
    std::size_t marker = 0;
    bool first_number = true;
    if (!text.empty() && (text[0] == '-' || text[0] == '*' || text[0] == '+')) {
        marker = 1;
    } else {
        while (marker < text.size() && marker < 9 && is_digit(text[marker])) ++marker;
        if (marker == 0 || marker == text.size() || (text[marker] != '.' && text[marker] != ')'))
            return std::nullopt;
        first_number = text.substr(0, marker) == "1";
        ++marker;
    }
    if (marker < text.size() && text[marker] != ' ' && text[marker] != '\t') return std::nullopt;
    return ListMarker{first_number && !is_blank(text.substr(marker))};
}

bool is_atx_heading(std::string_view text) {
    const std::size_t marks = std::min(text.find_first_not_of('#'), text.size());
    return marks >= 1 && marks <= 6 && (marks == text.size() || text[marks] == ' ' || text[marks] == '\t');
}

// Three "-", "*" or "_" or more, alone on the line but for spaces and tabs.
bool is_thematic_break(std::string_view text) {
    if (text.empty() || (text[0] != '-' && text[0] != '*' && text[0] != '_')) return false;
    std::size_t marks = 0;
    for (const char c : text) {
        if (c == text[0])
            ++marks;
        else if (c != ' ' && c != '\t')
            return false;
    }
    return marks >= 3;
}

// A run of "=" or of "-" under a paragraph's line makes that paragraph a heading.
bool is_setext_underline(std::string_view text) {
    const std::string_view marks = trim_end(text);
    return !marks.empty() && (marks[0] == '=' || marks[0] == '-') &&
           marks.find_first_not_of(marks[0]) == std::string_view::npos;
}

// A line's indentation in columns, a tab reaching the next multiple of four, and its text after it.
struct IndentedLine {
    std::size_t columns = 0;
    std::string_view text;
};

IndentedLine indented_line(std::string_view line) {
    std::size_t columns = 0;
    std::size_t at = 0;
    for (; at < line.size() && (line[at] == ' ' || line[at] == '\t'); ++at)
        columns = line[at] == ' ' ? columns + 1 : columns + 4 - columns % 4;
    return {columns, line.substr(at)};
}

bool may_open_block(char c) {
    switch (c) {
        case '#':
        case '`':
        case '~':
        case '>':
        case '-':
        case '*':
        case '_':
        case '+':
        case '=':
            return true;
        default:
            return c >= '0' && c <= '9';
    }
}

// The block a line outside fenced code belongs to, after a block of `kind`.
EndingBlock block_of_line(const IndentedLine& line, BlockKind kind, bool after_blank) {
    const std::string_view text = line.text;
    const bool goes_on_in_text = !after_blank && (kind == BlockKind::Paragraph ||
                                                  kind == BlockKind::ListItem || kind == BlockKind::Quote);
    if (line.columns >= 4) {
        if (goes_on_in_text || kind == BlockKind::ListItem || kind == BlockKind::IndentedCode)
            return {kind, {}};
        return {BlockKind::IndentedCode, {}};
    }
    // Most lines open with a word, which opens no block but a paragraph.
    if (text.empty() || !may_open_block(text[0])) {
        if (goes_on_in_text || (kind == BlockKind::ListItem && line.columns >= 2)) return {kind, {}};
        return {BlockKind::Paragraph, {}};
    }
    if (const std::optional<Fence> fence = fence_of(text);
        fence && !(fence->sign == '`' && text.find('`', fence->length) != std::string_view::npos))
        return {BlockKind::OpenFence, fence};
    if (is_atx_heading(text)) return {BlockKind::Closed, {}};
    if (kind == BlockKind::Paragraph && !after_blank && is_setext_underline(text))
        return {BlockKind::Closed, {}};
    if (is_thematic_break(text)) return {BlockKind::Closed, {}};
    if (text.starts_with('>')) return {BlockKind::Quote, {}};
    if (const std::optional<ListMarker> marker = list_marker(text)) {
        const bool in_paragraph = kind == BlockKind::Paragraph && !after_blank;
        return {in_paragraph && !marker->interrupts_paragraph ? kind : BlockKind::ListItem, {}};
    }
    if (goes_on_in_text) return {kind, {}};
    if (kind == BlockKind::ListItem && line.columns >= 2) return {kind, {}};
    return {BlockKind::Paragraph, {}};
}

}  // namespace

std::size_t indentation(std::string_view line) {
    return indented_line(line).columns;
}

bool starts_list_item(std::string_view line) {
    const IndentedLine indented = indented_line(line);
    return indented.columns < 4 && list_marker(indented.text).has_value();
}

EndingBlock block_at_end(std::string_view text, const EndingBlock& before, GoesOn goes_on) {
    EndingBlock block = goes_on == GoesOn::NewBlock ? EndingBlock{} : before;
    bool after_blank = goes_on == GoesOn::NewBlock;
    bool joined_line = goes_on == GoesOn::SameLine;
    // Line by line as `split_lines` cuts them, without keeping them.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (std::exchange(joined_line, false)) continue;  // it goes on in the line before it
        const IndentedLine indented = indented_line(line);
        if (block.fence) {
            if (indented.columns < 4 && closes_fence(*block.fence, indented.text))
                block = {BlockKind::Closed, {}};
            continue;
        }
        const std::string_view written = indented.text;
        if (written.empty() || (static_cast<unsigned char>(written[0]) >= 0x80 && is_blank(written))) {
            after_blank = true;
            continue;
        }
        block = block_of_line(indented, block.kind, after_blank);
        after_blank = false;
    }
    return block;
}

}  // namespace converter_core::pdf
