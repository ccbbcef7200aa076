/*
 * Walks the Markdown line by line and pads paragraph lines with trailing spaces. The helpers judge
 * a line by its own text, while `add_markdown_hard_breaks` supplies the context: the fence state
 * carried over from earlier lines and a look ahead at the next one. A line that needs no padding
 * is copied unchanged, line ending included.
 */
#include "engine/pdf/hard_breaks.hpp"

#include <algorithm>

#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {
namespace {

bool is_fence(std::string_view trimmed) {
    return trimmed.size() >= 3 && (trimmed.starts_with("```") || trimmed.starts_with("~~~"));
}

bool starts_numbered_item(std::string_view trimmed) {
    // For digits alone the search gives npos, which `min` turns into the full size, so the length
    // test fails before `trimmed[digits]` is read. "12. x" gives 2, with "." at 2 and a space at
    // 3.
    const std::size_t digits = std::min(trimmed.find_first_not_of("0123456789"), trimmed.size());
    return digits > 0 && trimmed.size() >= digits + 2 && (trimmed[digits] == '.' || trimmed[digits] == ')') &&
           (trimmed[digits + 1] == ' ' || trimmed[digits + 1] == '\t');
}

bool is_block_line(std::string_view content, std::string_view trimmed) {
    if (trimmed.starts_with('#') || trimmed.starts_with('>') || trimmed.starts_with('|')) return true;
    if (trimmed.size() >= 2 &&
        (trimmed.starts_with("- ") || trimmed.starts_with("* ") || trimmed.starts_with("+ ")))
        return true;
    if (starts_numbered_item(trimmed)) return true;
    // This holds for an empty text as well, which the caller rules out beforehand.
    if (std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c == '*' || c == '-' || c == '_'; }))
        return true;
    // Indented code shows only in the untrimmed content.
    return content.starts_with("    ") || content.starts_with('\t');
}

}  // namespace

std::string add_markdown_hard_breaks(std::string_view markdown) {
    std::string out;
    out.reserve(markdown.size() + markdown.size() / 16);
    bool in_fence = false;
    std::size_t start = 0;
    while (start < markdown.size()) {
        const std::size_t feed = markdown.find('\n', start);
        if (feed == std::string_view::npos) {
            out += markdown.substr(start);
            break;
        }
        std::string_view content = markdown.substr(start, feed - start);
        const bool carriage_return = content.ends_with('\r');
        // Set aside here and put back after the padding, so the spaces land before the "\r\n" and
        // not inside it.
        if (carriage_return) content.remove_suffix(1);
        const std::string_view trimmed = trim(content);
        const bool fence = is_fence(trimmed);

        const std::size_t next_start = feed + 1;
        bool next_blank = false;
        if (next_start < markdown.size()) {
            const std::size_t next_feed = markdown.find('\n', next_start);
            const std::size_t next_end = next_feed == std::string_view::npos ? markdown.size() : next_feed;
            next_blank = trim(markdown.substr(next_start, next_end - next_start)).empty();
        }

        std::size_t spaces_added = 0;
        if (!next_blank && !in_fence && !fence && !trimmed.empty() && !is_block_line(content, trimmed)) {
            // The content holds a non-space character here, since its trimmed text is not empty.
            const std::size_t spaces = content.size() - (content.find_last_not_of(' ') + 1);
            // "text " ends in one space and gets one more; a line that already ends in two or
            // more, such as one made from a "<br>", gets none.
            spaces_added = spaces >= 2 ? 0 : 2 - spaces;
        }
        out += content;
        out.append(spaces_added, ' ');
        if (carriage_return) out += '\r';
        out += '\n';
        // Switched after the line is written, so the lines that follow see the new state.
        if (fence) in_fence = !in_fence;
        start = next_start;
    }
    return out;
}

}  // namespace converter_core::pdf
