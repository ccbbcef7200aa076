#pragma once

// Pipe tables of Markdown text (the OCR's, or any other) made safe for the Markdown library before
// it parses them. The library pads every row to its header's width and drops the cells of a row
// beyond it: a row longer than its header widens the header, and a table whose padded grid would
// be far larger than its cells is written as one paragraph per row (table_writer.hpp), so that no
// cell's text is lost and the parse follows the size of the text.

#include <string>
#include <string_view>

namespace converter_core {

std::string bound_pipe_tables(std::string_view markdown);

}  // namespace converter_core
