#pragma once

// A pipe table that runs over a page break: the page before ends in it, and the next page goes on
// with its body rows, with or without its header row and rule printed again above them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace converter_core::pdf {

// A table a page text ends in, known by its header row.
struct OpenTable {
    std::vector<std::string> header;  // the header row's cells, as `table_cells` gives them
};

// The table the page text ends in: its last line is a row of a block that holds the table's
// header row and rule, or of rows that go on from the page top with `continued`.
std::optional<OpenTable> table_at_end(std::string_view page_text, const std::optional<OpenTable>& continued);

// The page text from the first body row on when the page goes on with the table: it opens with
// rows of as many cells, or with the table's header row and rule again and rows below them.
// Nothing when it opens with anything else, a table of its own header or other columns.
std::optional<std::string_view> rows_going_on(const OpenTable& table, std::string_view page_text);

}  // namespace converter_core::pdf
