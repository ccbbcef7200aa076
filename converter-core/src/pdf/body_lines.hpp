#pragma once

// The lines of a page that are never its furniture, whatever they repeat: headings, list items,
// fenced code with its fences, and table rows.

#include <string_view>
#include <vector>

namespace converter_core::pdf {

// By line, whether it is a heading, a list item, a fence or a line inside fenced code (a fence
// left open runs to the page's end), or a row or rule of a pipe table. A page number framed by
// dashes ("- 12 -") is no list item, nor is a numbered head that carries its page number set apart
// ("1. INTRODUCTION    19").
std::vector<bool> body_only_lines(const std::vector<std::string_view>& lines);

}  // namespace converter_core::pdf
