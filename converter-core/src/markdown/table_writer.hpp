#pragma once

// Tables as Markdown. Every cell stands on the table's grid at the place its row and column spans
// give it, as a browser lays it out: the places a span covers beyond its first stay empty, so each
// cell's text is written once, in its own column, and the grid has only the columns in which a
// cell starts, the ones a browser gives width (a span reaching past them ends with them). A grid
// far larger than its cells (short rows under a wide first row), or wider than a thousand columns,
// would make Markdown many times the size of the page or its parse far slower, so such a table is
// written as one paragraph per row instead, its cells' text kept in order.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace converter_core {

struct TableCell {
    std::string text;  // the cell's Markdown, escaped as a pipe table's cell needs
    std::size_t column_span = 1;
    std::size_t row_span = 1;  // 0: down to the last row of its row group
};

struct TableRow {
    std::vector<TableCell> cells;
    bool header = false;    // only header cells, or a row of the table's head
    std::size_t group = 0;  // rows of one row group (thead, tbody, tfoot) share it: no row span leaves it
};

// A colspan or rowspan value as a browser reads it: its leading digits, 1 when there are none,
// at most 1000 columns or 65534 rows; a row span of 0 reaches the last row of its row group.
std::size_t column_span_of(std::string_view value);
std::size_t row_span_of(std::string_view value);

// Whether a table of `cells` cells may be written as a grid of `columns` by `rows` places: one not
// far larger than its cells, and not so wide that the Markdown library's time, which grows with
// the square of a table's width, outgrows the page.
bool grid_fits(std::size_t columns, std::size_t rows, std::size_t cells);

// The rows as a pipe table (with an empty header row when the first row is no header, which the
// renderer leaves out), or as paragraphs when the grid does not fit (grid_fits).
std::string table_markdown(const std::vector<TableRow>& rows);

// One row as a paragraph: the cells' non-empty texts a " | " apart, a cell's "\|" written as the
// "|" it stands for, and a block marker at the paragraph's start escaped.
std::string row_paragraph(const std::vector<std::string_view>& cells);

}  // namespace converter_core
