// Tables have the columns a browser gives width, on the tabs road and the URL road: a full-width
// note row's span ends at the table's last opened column, a table in a block quote keeps its own
// columns beside a wider one in the same quote, footer rows written before the body come last
// (and head rows written after it first), and every cell stays in its column after row and
// column spans.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checked_book_text.hpp"
#include "table_rows.hpp"
#include "web_roads.hpp"

namespace converter_core {
namespace {

using Rows = testing::TableRows;

struct ColumnsCase {
    std::string name;
    std::string html;          // a piece of the page
    std::vector<Rows> tables;  // the rows of each of its tables as the book shows them
};

std::string four_columns(const std::string& note_span) {
    return "<table><thead><tr><th>Town</th><th>Rain</th><th>Sun</th><th>Wind</th></tr></thead><tbody>"
           "<tr><td>Bergen</td><td>2250</td><td>1150</td><td>west</td></tr>"
           "<tr><td>Oslo</td><td>760</td><td>1670</td><td>south</td></tr>"
           "<tr><td colspan=\"" +
           note_span + "\">Figures are yearly means in millimetres and hours.</td></tr></tbody></table>";
}

const Rows four_column_rows = {{"Town", "Rain", "Sun", "Wind"},
                               {"Bergen", "2250", "1150", "west"},
                               {"Oslo", "760", "1670", "south"},
                               {"Figures are yearly means in millimetres and hours.", "", "", ""}};

const std::vector<ColumnsCase>& columns_cases() {
    static const std::vector<ColumnsCase> cases = {
        {"note row as wide as the table", four_columns("4"), {four_column_rows}},
        {"note row of colspan 100", four_columns("100"), {four_column_rows}},
        {"note row of colspan 2000", four_columns("2000"), {four_column_rows}},
        {"a quoted table before a wider one in the same quote",
         "<blockquote><table><tr><th>Item</th><th>Price</th></tr><tr><td>Bread</td><td>3</td></tr></table>"
         "<table><tr><th>Item</th><th>Price</th><th>Shop</th></tr><tr><td>Milk</td><td>2</td><td>Corner</"
         "td></tr>"
         "</table></blockquote>",
         {{{"Item", "Price"}, {"Bread", "3"}}, {{"Item", "Price", "Shop"}, {"Milk", "2", "Corner"}}}},
        {"footer written before the body",
         "<table><thead><tr><th>Month</th><th>Sales</th></tr></thead>"
         "<tfoot><tr><td>Total</td><td>30</td></tr></tfoot>"
         "<tbody><tr><td>May</td><td>10</td></tr><tr><td>June</td><td>20</td></tr></tbody></table>",
         {{{"Month", "Sales"}, {"May", "10"}, {"June", "20"}, {"Total", "30"}}}},
        {"head written after the body",
         "<table><tbody><tr><td>Cod</td><td>4</td></tr></tbody>"
         "<thead><tr><th>Fish</th><th>Tonnes</th></tr></thead></table>",
         {{{"Fish", "Tonnes"}, {"Cod", "4"}}}},
        {"row span, note footer first and a span past the last column",
         "<table><thead><tr><th>Year</th><th>First</th><th>Second</th></tr></thead>"
         "<tfoot><tr><td colspan=\"100\">Counted by the harbour office.</td></tr></tfoot>"
         "<tbody><tr><td rowspan=\"2\">2024</td><td>11</td><td colspan=\"5\">12</td></tr>"
         "<tr><td>13</td><td>14</td></tr></tbody></table>",
         {{{"Year", "First", "Second"},
           {"2024", "11", "12"},
           {"", "13", "14"},
           {"Counted by the harbour office.", "", ""}}}},
    };
    return cases;
}

std::string columns_content() {
    std::string content;
    for (const ColumnsCase& c : columns_cases()) content += "<h2>" + c.name + "</h2>" + c.html;
    return content;
}

bool has_empty_column(const Rows& rows) {
    const std::size_t width = rows.empty() ? 0 : rows.front().size();
    for (std::size_t column = 0; column < width; ++column) {
        bool filled = false;
        for (const auto& row : rows) filled = filled || (column < row.size() && !row[column].empty());
        if (!filled) return true;
    }
    return false;
}

void expect_columns_kept(const std::string& epub_path) {
    const auto book = testing::checked_book_text(epub_path);
    const std::vector<Rows> shown = testing::tables_in(book.entries.at("OEBPS/chapter_001.xhtml"));
    std::vector<Rows> expected;
    for (const ColumnsCase& c : columns_cases())
        expected.insert(expected.end(), c.tables.begin(), c.tables.end());
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t t = 0; t < shown.size(); ++t) {
        EXPECT_EQ(shown[t], expected[t]) << "table " << t + 1;
        EXPECT_FALSE(has_empty_column(shown[t])) << "table " << t + 1;
    }
}

TEST(TableColumns, OnTheTabsRoad) {
    testing::ConversionRun run(false);
    expect_columns_kept(testing::book_of_tab(columns_content(), run));
}

TEST(TableColumns, OnTheUrlRoad) {
    testing::ConversionRun run(false);
    expect_columns_kept(testing::book_of_page(columns_content(), run));
}

}  // namespace
}  // namespace converter_core
