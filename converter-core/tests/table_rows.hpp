#pragma once

// The rows of rendered HTML tables, each row the texts of its cells, for comparing a table's grid.

#include <re2/re2.h>

#include <string>
#include <vector>

namespace converter_core::testing {

using TableRows = std::vector<std::vector<std::string>>;

// Every row of the HTML, whatever table holds it.
inline TableRows table_rows(const std::string& html) {
    static const RE2 row_pattern("(?s)<tr>(.*?)</tr>");
    static const RE2 cell_pattern("(?s)<t[hd][^>]*>(.*?)</t[hd]>");
    TableRows rows;
    re2::StringPiece rest(html);
    std::string row_html;
    while (RE2::FindAndConsume(&rest, row_pattern, &row_html)) {
        std::vector<std::string> cells;
        re2::StringPiece cell_rest(row_html);
        std::string cell;
        while (RE2::FindAndConsume(&cell_rest, cell_pattern, &cell)) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

// The rows of each table of the HTML, in order.
inline std::vector<TableRows> tables_in(const std::string& html) {
    static const RE2 table_pattern("(?s)<table[^>]*>(.*?)</table>");
    std::vector<TableRows> tables;
    re2::StringPiece rest(html);
    std::string table;
    while (RE2::FindAndConsume(&rest, table_pattern, &table)) tables.push_back(table_rows(table));
    return tables;
}

}  // namespace converter_core::testing
