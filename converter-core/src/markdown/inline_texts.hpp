#pragma once

// The texts of a stretch of Markdown (its lines between blank lines, outside fenced code) that the
// Markdown library parses inline one at a time: a paragraph, a heading, a table cell. Read from
// the lines alone, they are cut only where a new block surely starts (a heading, a list item, a
// block quote opening, a setext or thematic line, a table's rows and cells), so that one of them
// may hold several of the library's, and a paragraph is never cut.

#include <cstddef>
#include <string_view>
#include <vector>

namespace converter_core {

struct TextPiece {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// One inline text: a piece of each line it spans, without the line's container marks.
using InlineText = std::vector<TextPiece>;

// The inline texts of the lines from `begin` (a line's start) to `end` (a line's end).
std::vector<InlineText> inline_texts(std::string_view text, std::size_t begin, std::size_t end);

// Whether the character at `at` is escaped: an odd run of backslashes, from `begin` on, stands
// before it.
bool is_backslash_escaped(std::string_view text, std::size_t begin, std::size_t at);

}  // namespace converter_core
