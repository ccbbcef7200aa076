#pragma once

// Inline runs of Markdown text that the Markdown library takes in time beyond linear, made plain
// text before it parses them, so that its inline pass follows the size of the text:
// - bracket openers ("[" and "![") that stay open: every link the library closes walks back over
//   the image openers still open below it, so a run of open ones costs the square of its length;
// - "<![CDATA[", "<?" and declarations ("<!" and a letter) that no end ("]]>", "?>", ">")
//   follows in their inline text (inline_texts.hpp): the library looks for the end of each one
//   through the rest of its paragraph or cell;
// - lines of very many "|": the table extension adds each cell of a row at the end of a list it
//   walks from the start, so a row costs the square of its cells.
// Only what the library would read as an opener counts (not one a backslash escapes, as the web
// roads write the page's own "[" and "<", nor one inside a code span). Only a stretch of text
// between blank lines (for markup starts, an inline text) that holds such a run is touched, and in
// it only openers the library reads as text are escaped with a backslash: it shows an escaped
// opener as the same characters, so every character reads as before.

#include <string>
#include <string_view>

namespace converter_core {

std::string bound_inline_runs(std::string_view markdown);

// The "|" of a line after its first `row_cell_limit` ones escaped (fenced code left as it is), so
// no table row has more cells; the cells beyond are text of the last one. Runs before tables are
// bounded, so that a table of long rows stays a table.
std::string bound_row_cells(std::string_view markdown);

}  // namespace converter_core
