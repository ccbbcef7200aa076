#pragma once

#include <string>
#include <string_view>

namespace converter_core::pdf {

// Ends every ordinary text line that the same paragraph continues with two spaces (a Markdown
// hard break); headings, lists, quotes, tables, rules, code and lines before a blank line stay.
std::string add_markdown_hard_breaks(std::string_view markdown);

}  // namespace converter_core::pdf
