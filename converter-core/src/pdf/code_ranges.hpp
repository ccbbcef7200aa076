#pragma once

// Where the OCR Markdown holds code, whose characters the Markdown reader shows as written, and
// which characters a backslash escapes.

#include <cstddef>
#include <string_view>
#include <vector>

namespace converter_core::pdf {

struct TextRange {
    std::size_t begin;
    std::size_t end;
};

// Whether the character at `at` follows an odd number of backslashes.
bool is_backslash_escaped(std::string_view text, std::size_t at);

// Fenced code blocks, from their opening fence line to their closing one (or the end of the
// text), then the insides of code spans: a run of backquotes, its first one not escaped, up to
// the next run of the same length within the paragraph. A code span may lie inside a fenced
// block.
std::vector<TextRange> find_code_ranges(std::string_view markdown);

// Whether the byte at `at` lies in one of the ranges.
bool lies_in(const std::vector<TextRange>& ranges, std::size_t at);

}  // namespace converter_core::pdf
