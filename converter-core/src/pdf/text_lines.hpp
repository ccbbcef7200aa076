#pragma once

// Line and white-space helpers shared by the OCR text passes. White space is Unicode white space.

#include <string>
#include <string_view>
#include <vector>

namespace converter_core::pdf {

// The pieces between line feeds; a "\r" before a "\n" is dropped with it, a final "\n" starts no
// further line, and an empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// The text without the blank lines at its ends and the white space after its last word; its first
// line keeps its indentation, which may make it a line of an indented listing.
std::string_view trim_blank_lines(std::string_view text);

bool is_white_space(char32_t code_point);

// Whether the text is empty or white space only.
bool is_blank(std::string_view text);

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view cut_at_character_boundary(std::string_view text, std::size_t limit);

// The non-empty pieces between runs of white space.
std::vector<std::string_view> split_at_white_space(std::string_view text);

// Every occurrence of `from` (not empty) replaced by `to`, left to right.
std::string replace_every(std::string_view text, std::string_view from, std::string_view to);

std::string join_lines(const std::vector<std::string_view>& lines, std::string_view separator = "\n");

}  // namespace converter_core::pdf
