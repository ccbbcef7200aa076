/*
 * Checks how the Markdown lines of a PDF are told apart as table rows or text, and how one row is
 * split into its cells. The first test compares flags for a run of lines, the second the cell
 * texts of single rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/pdf/table_rows.hpp"

namespace converter_core::pdf {
namespace {

struct RowsCase {
    std::string name;
    std::vector<std::string_view> lines;
    // One flag for each entry of `lines`, in the same order. After a blank line "| 3 |" still
    // counts by its outer pipes, while "x | y" does not.
    std::vector<bool> rows;
};

TEST(TableRowLines, TellTableRowsAndRulesFromText) {
    const std::vector<RowsCase> cases = {
        {"rows with outer pipes and an aligned rule",
         {"| a | b |", "|---|:--:|", "| 1 | 2 |", "", "| 3 |"},
         {true, true, true, false, true}},
        {"rows without outer pipes stand with their rule",
         {"a | b", "--- | ---", "1 | 2", "", "x | y"},
         {true, true, true, false, false}},
        {"a header of other cells than the rule", {"a | b | c", "--- | ---"}, {false, true}},
        {"text above the rule", {"Head | line", "Text", ":-- | --:"}, {false, false, true}},
        {"text with a pipe", {"Text with a | pipe", "More text"}, {false, false}},
        {"escaped pipes and a thematic break", {"a \\| b", "\\|---\\|", "---"}, {false, false, false}},
        {"indented rows", {"  | a |", "  |---|"}, {true, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(table_row_lines(c.lines), c.rows) << c.name;
}

TEST(TableCells, AreTrimmedWithTheirSpacesFoldedAndEscapedPipesKept) {
    EXPECT_EQ(table_cells("|  Mean   value | b \\| c |"),
              (std::vector<std::string>{"Mean value", "b \\| c"}));
    EXPECT_EQ(table_cells("a | b"), (std::vector<std::string>{"a", "b"}));
    // The blank between the last two pipes is an empty cell.
    EXPECT_EQ(table_cells("| a | |"), (std::vector<std::string>{"a", ""}));
}

}  // namespace
}  // namespace converter_core::pdf
