#pragma once

// The lines of Markdown pipe tables in the OCR page text: the header row, the rule under it
// ("|---|:--:|", "--- | ---") and the body rows.

#include <string>
#include <string_view>
#include <vector>

namespace converter_core::pdf {

// Whether the line holds a "|" that no backslash escapes, as every table row does.
bool holds_cell_separator(std::string_view line);

// The rule under a table's header row: cells of hyphens with an optional ":" at either end,
// parted by at least one "|" (a line of hyphens alone is a thematic break).
bool is_table_rule(std::string_view line);

// The cells of a row, each trimmed and its inner white space folded to one space; a "|" at
// either end of the row opens or closes it and parts no cells.
std::vector<std::string> table_cells(std::string_view row);

// Which lines of a page are table rows or rules: every line that begins with "|", every rule,
// and the lines without outer pipes that stand in one block with a rule (the header right above
// it with as many cells, the rows below it).
std::vector<bool> table_row_lines(const std::vector<std::string_view>& lines);

}  // namespace converter_core::pdf
