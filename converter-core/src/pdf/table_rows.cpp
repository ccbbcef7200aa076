/*
 * Recognises the rows of pipe tables and cuts them into cells. cell_texts does the cutting for the
 * rule test, the column count and table_cells alike, so they agree on what a cell is. Its pieces
 * are views into the row, while table_cells returns strings of its own. table_row_lines looks for
 * rules first and marks the lines around each one from there.
 */
#include "engine/pdf/table_rows.hpp"

#include <algorithm>

#include "engine/pdf/code_ranges.hpp"
#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {
namespace {

// The pieces of the row between the "|" no backslash escapes, the outer pipes taken off.
std::vector<std::string_view> cell_texts(std::string_view row) {
    std::string_view rest = trim(row);
    if (rest.starts_with('|')) rest.remove_prefix(1);
    // A row of a lone "|" is empty by now, so ends_with fails before size() - 1 could wrap around.
    if (rest.ends_with('|') && !is_backslash_escaped(rest, rest.size() - 1)) rest.remove_suffix(1);
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    for (std::size_t at = 0; at < rest.size(); ++at) {
        if (rest[at] != '|' || is_backslash_escaped(rest, at)) continue;
        cells.push_back(rest.substr(start, at - start));
        start = at + 1;
    }
    // The last piece goes in even when empty, so a row has at least one cell: "|a||" gives "a" and
    // "".
    cells.push_back(rest.substr(start));
    return cells;
}

bool is_rule_cell(std::string_view cell) {
    std::string_view rest = trim(cell);
    if (rest.starts_with(':')) rest.remove_prefix(1);
    if (rest.ends_with(':')) rest.remove_suffix(1);
    // One hyphen is enough, but a cell that is empty or holds only colons is no rule.
    return !rest.empty() && rest.find_first_not_of('-') == std::string_view::npos;
}

}  // namespace

bool holds_cell_separator(std::string_view line) {
    for (std::size_t at = line.find('|'); at != std::string_view::npos; at = line.find('|', at + 1))
        if (!is_backslash_escaped(line, at)) return true;
    return false;
}

bool is_table_rule(std::string_view line) {
    // Without this check "---" would pass as a rule of one cell.
    if (!holds_cell_separator(line)) return false;
    const std::vector<std::string_view> cells = cell_texts(line);
    return std::all_of(cells.begin(), cells.end(), is_rule_cell);
}

std::vector<std::string> table_cells(std::string_view row) {
    std::vector<std::string> cells;
    for (const std::string_view cell : cell_texts(row))
        cells.push_back(join_lines(split_at_white_space(cell), " "));
    return cells;
}

std::vector<bool> table_row_lines(const std::vector<std::string_view>& lines) {
    std::vector<bool> rows(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (trim_start(lines[i]).starts_with('|')) rows[i] = true;
        if (!is_table_rule(lines[i])) continue;
        rows[i] = true;
        const std::size_t columns = cell_texts(lines[i]).size();
        // Prose that happens to hold a "|" is kept out by the equal cell count: "a | b" heads "---
        // | ---" but not "--- | --- | ---".
        if (i > 0 && holds_cell_separator(lines[i - 1]) && cell_texts(lines[i - 1]).size() == columns)
            rows[i - 1] = true;
        // Rows below may have more or fewer cells than the rule; a blank line or one without a
        // separator ends the block.
        for (std::size_t below = i + 1;
             below < lines.size() && !is_blank(lines[below]) && holds_cell_separator(lines[below]); ++below)
            rows[below] = true;
    }
    return rows;
}

}  // namespace converter_core::pdf
