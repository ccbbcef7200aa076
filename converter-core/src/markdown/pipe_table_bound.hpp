#pragma once

// Pipe tables of Markdown text (the OCR's, or any other) made safe for the Markdown library before
// it parses them. The library pads every row to its header's width and drops the cells of a row
// beyond it: a row longer than its header widens the header, and a table whose padded grid would
// not fit (grid_fits of table_writer.hpp) is written as one paragraph per row, so that no cell's
// text is lost and the parse follows the size of the text. A table's lines end at a blank line,
// also one that holds only the marks of the table's block quote.

#include <string>
#include <string_view>

namespace converter_core {

std::string bound_pipe_tables(std::string_view markdown);

// Whether a line's content (after its container marks) is a table's delimiter row: cells of "-"
// with a ":" at either end or not, a "|" among them.
bool is_table_delimiter_row(std::string_view content);

}  // namespace converter_core
