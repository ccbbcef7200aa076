// Tables keep their grid on every road: each cell's text stands at the column its row and column
// spans give it, header rows included; a table whose grid would be far larger than its cells is
// written as paragraphs with every word once and in order, so the Markdown stays a fixed multiple
// of the page.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "book_text.hpp"
#include "conversion_run.hpp"
#include "engine/ebook_processor.hpp"
#include "engine/markdown/html_to_markdown.hpp"
#include "engine/markdown/markdown_renderer.hpp"
#include "engine/markdown/pipe_table_bound.hpp"
#include "engine/markdown/table_writer.hpp"
#include "engine/tabs/tabs.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "epub_check.hpp"
#include "page_server.hpp"
#include "table_rows.hpp"

namespace converter_core {
namespace {

namespace fs = std::filesystem;

struct GeneratedCell {
    std::string word;
    std::string colspan;  // the attribute's value as written, empty for none
    std::string rowspan;
};

struct GeneratedTable {
    std::string name;
    std::vector<std::vector<GeneratedCell>> rows;
    std::size_t header_rows = 0;  // leading rows of <th> cells in <thead>
    std::size_t footer_rows = 0;  // trailing rows, in a <tfoot> written before the <tbody>
};

// The grid the plain way: a dense array of places, each cell at the first free one of its row and
// no row span leaving its row group (the header rows in <thead>, the others in <tbody>); then the
// columns in which no cell starts are left out, as a browser gives them no width.
struct ExpectedGrid {
    std::vector<std::vector<std::string>> places;  // per row, the word starting at each column
    std::vector<bool> has_cells;                   // rows holding a cell of their own
    std::size_t width = 0;
};

std::size_t attribute_span(std::string value, std::size_t largest, std::size_t when_zero) {
    value.erase(0, value.find_first_not_of(' '));
    if (value.empty() || value.front() < '0' || value.front() > '9') return 1;
    const std::size_t span = std::min<std::size_t>(std::stoul(value.substr(0, 6)), largest);
    return span == 0 ? when_zero : span;
}

ExpectedGrid expected_grid(const GeneratedTable& table) {
    const std::size_t height = table.rows.size();
    std::vector<std::vector<bool>> taken(height);
    ExpectedGrid grid;
    grid.places.resize(height);
    grid.has_cells.resize(height);
    std::vector<bool> started;
    for (std::size_t r = 0; r < height; ++r) {
        const std::size_t body_end = height - table.footer_rows;
        const std::size_t group_end = r < table.header_rows ? table.header_rows
                                      : r < body_end        ? body_end
                                                            : height;
        std::size_t column = 0;
        for (const GeneratedCell& cell : table.rows[r]) {
            while (column < taken[r].size() && taken[r][column]) ++column;
            const std::size_t columns = attribute_span(cell.colspan, 1000, 1);
            const std::size_t rows = std::min(group_end - r, attribute_span(cell.rowspan, 65534, height));
            for (std::size_t below = r; below < r + rows; ++below) {
                if (taken[below].size() < column + columns) taken[below].resize(column + columns);
                for (std::size_t c = column; c < column + columns; ++c) taken[below][c] = true;
            }
            if (grid.places[r].size() <= column) grid.places[r].resize(column + 1);
            grid.places[r][column] = cell.word;
            grid.has_cells[r] = true;
            if (started.size() <= column) started.resize(column + 1);
            started[column] = true;
            column += columns;
        }
    }
    for (auto& row : grid.places) {
        row.resize(started.size());
        std::vector<std::string> kept;
        for (std::size_t c = 0; c < started.size(); ++c)
            if (started[c]) kept.push_back(row[c]);
        row = kept;
    }
    grid.width = static_cast<std::size_t>(std::count(started.begin(), started.end(), true));
    return grid;
}

std::vector<std::string> words_of(const GeneratedTable& table) {
    std::vector<std::string> words;
    for (const auto& row : table.rows)
        for (const auto& cell : row) words.push_back(cell.word);
    return words;
}

std::string row_html(const std::vector<GeneratedCell>& row, bool header) {
    std::string html = "<tr>";
    for (const GeneratedCell& cell : row) {
        const char* tag = header ? "th" : "td";
        html += fmt::format("<{}{}{}>{}</{}>", tag,
                            cell.colspan.empty() ? "" : " colspan=\"" + cell.colspan + "\"",
                            cell.rowspan.empty() ? "" : " rowspan=\"" + cell.rowspan + "\"", cell.word, tag);
    }
    return html + "</tr>";
}

// The head, then the foot (where HTML 4 put it), then the body.
std::string html_of(const GeneratedTable& table) {
    const std::size_t head_end = std::min(table.header_rows, table.rows.size());
    const std::size_t body_end = table.rows.size() - table.footer_rows;
    auto group = [&](std::string_view tag, std::size_t first, std::size_t end) {
        if (first >= end) return std::string();
        std::string html = fmt::format("<{}>", tag);
        for (std::size_t r = first; r < end; ++r) html += row_html(table.rows[r], tag == "thead");
        return html + fmt::format("</{}>", tag);
    };
    return "<table>" + group("thead", 0, head_end) + group("tfoot", body_end, table.rows.size()) +
           group("tbody", head_end, body_end) + "</table>";
}

// Tables of every kind of span: random spans in header and body, spans at the right and bottom
// edges and past them, row spans of 0, odd attribute values, and sizes up to the bound and past it.
std::vector<GeneratedTable> table_of_tables() {
    std::vector<GeneratedTable> tables;
    std::mt19937 random(20251217);
    int word = 0;
    auto next_word = [&word] { return fmt::format("w{}", ++word); };
    for (int t = 0; t < 24; ++t) {
        GeneratedTable table{fmt::format("random {}", t), {}, static_cast<std::size_t>(t % 3)};
        const int rows = 1 + static_cast<int>(random() % 9);
        const int cells = 1 + static_cast<int>(random() % 6);
        for (int r = 0; r < rows; ++r) {
            std::vector<GeneratedCell> row;
            const int count = 1 + static_cast<int>(random() % static_cast<unsigned>(cells));
            for (int c = 0; c < count; ++c) {
                GeneratedCell cell{next_word(), "", ""};
                if (random() % 4 == 0) cell.colspan = std::to_string(2 + random() % 3);
                if (random() % 4 == 0) cell.rowspan = std::to_string(random() % 5);  // 0 reaches the end
                row.push_back(cell);
            }
            table.rows.push_back(row);
        }
        tables.push_back(table);
    }
    const std::vector<std::pair<std::string, std::vector<std::vector<std::pair<std::string, std::string>>>>>
        shaped = {
            // {colspan, rowspan} per cell
            {"results with North over two rows",
             {{{"", ""}, {"", ""}, {"", ""}, {"", ""}},
              {{"", "2"}, {"", ""}, {"", ""}, {"", ""}},
              {{"", ""}, {"", ""}, {"", ""}},
              {{"", ""}, {"", ""}, {"", ""}, {"", ""}}}},
            {"picture spanning eleven rows",
             {{{"", ""}, {"", ""}, {"", ""}, {"", ""}},
              {{"", "11"}, {"", ""}, {"", ""}, {"", ""}},
              {{"", ""}, {"", ""}, {"", ""}},
              {{"", ""}, {"", ""}, {"", ""}},
              {{"", ""}, {"", ""}, {"", ""}},
              {{"", ""}, {"", ""}, {"", ""}},
              {{"", ""}, {"", ""}, {"", ""}},
              {{"", ""}, {"", ""}, {"", ""}},
              {{"", ""}, {"", ""}, {"", ""}},
              {{"", ""}, {"", ""}, {"", ""}},
              {{"", ""}, {"", ""}, {"", ""}},
              {{"", ""}, {"", ""}, {"", ""}, {"", ""}}}},
            {"span at the right edge and past the last row",
             {{{"", ""}, {"", ""}, {"", "9"}}, {{"", ""}, {"", ""}}, {{"3", ""}}}},
            {"row span of a one-row head stops at the body",
             {{{"", "2"}, {"", ""}}, {{"", ""}, {"", ""}}, {{"", "0"}, {"", ""}}, {{"", ""}}}},
            {"odd attribute values",
             {{{"0", ""}, {"x", "-1"}, {"2junk", " 2"}}, {{"", ""}, {"99999999", ""}}}},
        };
    for (const auto& [name, spans] : shaped) {
        GeneratedTable table{name, {}, 1};
        for (const auto& row : spans) {
            std::vector<GeneratedCell> cells;
            for (const auto& [colspan, rowspan] : row) cells.push_back({next_word(), colspan, rowspan});
            table.rows.push_back(cells);
        }
        tables.push_back(table);
    }
    // A timetable whose header has two rows: the trains' numbers under the line's name.
    tables.push_back(
        {"timetable with a header of two rows",
         {{{next_word(), "", "2"}, {next_word(), "3", ""}},
          {{next_word(), "", ""}, {next_word(), "", ""}, {next_word(), "", ""}},
          {{next_word(), "", ""}, {next_word(), "", ""}, {next_word(), "", ""}, {next_word(), "", ""}}},
         2});
    // A header cell of `span` columns over `rows` one-cell rows: the grid has span × (rows + 1)
    // places for rows + 1 cells.
    auto wide_header = [&](std::string name, std::size_t span, std::size_t rows) {
        GeneratedTable table{std::move(name), {{{next_word(), std::to_string(span), ""}}}, 1};
        for (std::size_t r = 0; r < rows; ++r) table.rows.push_back({{next_word(), "", ""}});
        return table;
    };
    // Only the header's first column is opened by a cell, so the grid has one column.
    tables.push_back(wide_header("wide header", 17, 299));
    tables.push_back(wide_header("widest header", 5000, 250));
    // A first row of `columns` cells over `rows` one-cell rows: columns × (rows + 1) places.
    auto wide_first_row = [&](std::string name, std::size_t columns, std::size_t rows) {
        GeneratedTable table{std::move(name), {{}}, 1};
        for (std::size_t c = 0; c < columns; ++c) table.rows[0].push_back({next_word(), "", ""});
        for (std::size_t r = 0; r < rows; ++r) table.rows.push_back({{next_word(), "", ""}});
        return table;
    };
    tables.push_back(wide_first_row("wide first row at the bound", 16, 299));
    tables.push_back(wide_first_row("wide first row past the bound", 17, 299));
    // Four columns with a full-width note row: the note's span ends at the fourth column.
    for (const std::string span : {"4", "100", "2000"}) {
        GeneratedTable notes{"a note row of colspan " + span, {}, 1, 0};
        for (int r = 0; r < 4; ++r)
            notes.rows.push_back(
                {{next_word(), "", ""}, {next_word(), "", ""}, {next_word(), "", ""}, {next_word(), "", ""}});
        notes.rows.insert(notes.rows.begin() + 2, {{next_word(), span, ""}});
        notes.rows.push_back({{next_word(), span, ""}});
        tables.push_back(notes);
    }
    tables.push_back({"a note row over two rows pushes the next row's cells right",
                      {{{next_word(), "", ""}, {next_word(), "", ""}, {next_word(), "", ""}},
                       {{next_word(), "100", "2"}},
                       {{next_word(), "", ""}, {next_word(), "", ""}},
                       {{next_word(), "", ""}, {next_word(), "", ""}, {next_word(), "", ""}}},
                      1});
    tables.push_back(
        {"two spans over a column no cell opens",
         {{{next_word(), "2", ""}, {next_word(), "", ""}}, {{next_word(), "2", ""}, {next_word(), "", ""}}},
         0});
    // Footer rows, written before the body, come last; a row span stays in its group.
    tables.push_back({"foot before the body",
                      {{{next_word(), "", ""}, {next_word(), "", ""}},
                       {{next_word(), "", "9"}, {next_word(), "", ""}},
                       {{next_word(), "", ""}},
                       {{next_word(), "2", ""}},
                       {{next_word(), "", "0"}, {next_word(), "", ""}},
                       {{next_word(), "", ""}}},
                      1,
                      3});
    tables.push_back({"foot without head or body", {{{next_word(), "", ""}, {next_word(), "", ""}}}, 0, 1});
    GeneratedTable wide_row{"a thousand cells in one row", {{}}, 0};
    for (int c = 0; c < 1000; ++c) wide_row.rows[0].push_back({next_word(), "", ""});
    tables.push_back(wide_row);
    wide_row.name = "a thousand and one cells in one row";
    for (auto& cell : wide_row.rows[0]) cell.word = next_word();
    wide_row.rows[0].push_back({next_word(), "", ""});
    tables.push_back(wide_row);
    GeneratedTable deep{"two thousand rows", {}, 1};
    for (int r = 0; r < 2000; ++r)
        deep.rows.push_back({{next_word(), "", ""}, {next_word(), "", r % 7 ? "" : "3"}});
    tables.push_back(deep);
    return tables;
}

bool fits_its_grid(const GeneratedTable& table) {
    const ExpectedGrid grid = expected_grid(table);
    std::size_t cells = 0;
    for (const auto& row : table.rows) cells += row.size();
    return grid_fits(grid.width, table.rows.size(), cells);
}

// The words ("w" and a number) of the text, in order.
std::vector<std::string> words_in(const std::string& text) {
    static const RE2 word("\\b(w[0-9]+)\\b");
    std::vector<std::string> words;
    re2::StringPiece rest(text);
    std::string found;
    while (RE2::FindAndConsume(&rest, word, &found)) words.push_back(found);
    return words;
}

// The cells of the rendered table stand where the grid puts them; a table past the bound is
// paragraphs. Either way every word is there once, in order.
void expect_grid_kept(const GeneratedTable& table, const std::string& html) {
    const ExpectedGrid grid = expected_grid(table);
    EXPECT_EQ(words_in(html), words_of(table));
    if (!fits_its_grid(table)) {
        EXPECT_EQ(html.find("<table"), std::string::npos);
        return;
    }
    std::vector<std::vector<std::string>> expected;
    for (std::size_t r = 0; r < grid.places.size(); ++r) {
        if (grid.has_cells[r]) expected.push_back(grid.places[r]);
    }
    EXPECT_EQ(testing::table_rows(html), expected);
}

TEST(TableGrid, EveryCellStandsAtItsColumnOnTheWebRoadsMarkdownSteps) {
    for (const GeneratedTable& table : table_of_tables()) {
        SCOPED_TRACE(table.name);
        const std::string page = html_of(table);
        const std::string markdown = html_to_markdown(page);
        // A place costs a few bytes of Markdown and a cell a few bytes of the page.
        EXPECT_LE(markdown.size(), 64 * page.size() + 4096 * 4);
        expect_grid_kept(table, render_markdown(markdown, RawHtml::Listed));
    }
}

// The same tables as pipe tables of an OCR page: the library pads short rows to the header's
// width and drops the cells of longer rows, so the table is widened or written as paragraphs first.
std::string pipe_table_of(const GeneratedTable& table) {
    std::string markdown;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        markdown += "|";
        for (const auto& cell : table.rows[r]) markdown += " " + cell.word + " |";
        markdown += "\n";
        if (r == 0) {
            markdown += "|";
            for (std::size_t c = 0; c < table.rows[0].size(); ++c) markdown += " --- |";
            markdown += "\n";
        }
    }
    return markdown;
}

// A pipe table's grid: the header's width, widened to its longest row.
GeneratedTable as_pipe_grid(const GeneratedTable& table) {
    GeneratedTable plain{table.name, {}, 1};
    for (const auto& row : table.rows) {
        std::vector<GeneratedCell> cells;
        for (const auto& cell : row) cells.push_back({cell.word, "", ""});
        plain.rows.push_back(cells);
    }
    return plain;
}

TEST(TableGrid, EveryCellOfAnOcrPipeTableStandsAtItsColumn) {
    for (const GeneratedTable& generated : table_of_tables()) {
        SCOPED_TRACE(generated.name);
        const GeneratedTable table = as_pipe_grid(generated);
        // The wide header becomes one cell per column of the OCR's header row.
        GeneratedTable expected = table;
        if (!generated.rows.front().empty() && generated.rows.front().front().colspan.size() > 1) {
            const std::size_t span = attribute_span(generated.rows.front().front().colspan, 1000, 1);
            for (std::size_t c = 1; c < span; ++c) expected.rows.front().push_back({"", "", ""});
        }
        const std::string markdown = pipe_table_of(expected);
        // What the Markdown library is given stays a fixed multiple of the text.
        EXPECT_LE(bound_pipe_tables(markdown).size(), 64 * markdown.size() + 4096 * 4);
        const std::string html = render_markdown(markdown, RawHtml::Keep);
        EXPECT_EQ(words_in(html), words_of(table));
        if (!fits_its_grid(expected)) {
            EXPECT_EQ(html.find("<table"), std::string::npos);
            continue;
        }
        std::vector<std::vector<std::string>> rows;
        const ExpectedGrid grid = expected_grid(expected);
        for (const auto& row : grid.places) rows.push_back(row);
        EXPECT_EQ(testing::table_rows(html), rows);
    }
}

TEST(TableGrid, PipeTablesInQuotesAndCodeBlocks) {
    struct Case {
        std::string name;
        std::string markdown;
        std::vector<std::string> shown;  // in this order
        bool table;
    };
    // A header of 300 columns over 300 rows of one cell, each line after `prefix`.
    auto wide_header_table = [](const std::string& prefix, const std::string& row) {
        std::string markdown = prefix + "| h |";
        for (int c = 1; c < 300; ++c) markdown += " |";
        markdown += "\n" + prefix + "|";
        for (int c = 0; c < 300; ++c) markdown += "---|";
        markdown += "\n";
        for (int r = 1; r <= 300; ++r) markdown += prefix + "| " + fmt::format(fmt::runtime(row), r) + " |\n";
        return markdown;
    };
    const std::vector<Case> cases = {
        {"longer row widens its table",
         "| a | b |\n|---|---|\n| w1 | w2 | w3 |\n",
         {"<th>a</th>", "<th>b</th>", "<th></th>", "<td>w1</td>", "<td>w2</td>", "<td>w3</td>"},
         true},
        {"wide table in a block quote",
         wide_header_table("> ", "w{}"),
         {"<blockquote>", "<p>h</p>", "<p>w1</p>", "<p>w300</p>"},
         false},
        {"a quoted table ends at the quote's blank line, before a wider one",
         "> | a | b |\n> |---|---|\n> | w1 | w2 |\n>\n> | x | y | z |\n> |---|---|---|\n> | w3 | w4 | w5 |\n",
         {"<th>a</th>\n<th>b</th>\n</tr>", "<td>w1</td>\n<td>w2</td>\n</tr>", "<th>z</th>", "<td>w5</td>"},
         true},
        {"likewise in a nested quote",
         "> > | a |\n> > |---|\n> > | w1 |\n> >\n> > | x | y |\n> > |---|---|\n> > | w2 | w3 |\n",
         {"<th>a</th>\n</tr>", "<td>w1</td>\n</tr>", "<th>y</th>", "<td>w3</td>"},
         true},
        {"table lines in a fence stay code",
         "```\n" + wide_header_table("", "w{}") + "```\n",
         {"<pre><code>| h |", "| w300 |"},
         false},
        {"a row starting like a heading stays text",
         wide_header_table("", "# w{}"),
         {"<p>h</p>", "<p># w1</p>", "<p># w300</p>"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string html = render_markdown(c.markdown, RawHtml::Keep);
        std::size_t at = 0;
        for (const std::string& piece : c.shown) {
            const std::size_t found = html.find(piece, at);
            ASSERT_NE(found, std::string::npos) << piece << " in\n" << html.substr(0, 2000);
            at = found + piece.size();
        }
        EXPECT_EQ(html.find("<table") != std::string::npos, c.table);
    }
}

std::string chapter_html(const std::vector<GeneratedTable>& tables) {
    std::string html =
        "<p>A page told in plain words with enough sentences, commas and detail that a reader would call it "
        "an article rather than a list of links or a page footer, before its tables.</p>";
    for (const auto& table : tables) html += "<h2>" + table.name + "</h2>" + html_of(table);
    return html;
}

std::vector<std::string> all_words(const std::vector<GeneratedTable>& tables) {
    std::vector<std::string> words;
    for (const auto& table : tables) {
        const auto more = words_of(table);
        words.insert(words.end(), more.begin(), more.end());
    }
    return words;
}

void expect_sound_book(const fs::path& book, const std::vector<std::string>& words) {
    const auto check = quirevane::test_support::run_epubcheck(book);
    ASSERT_TRUE(check.ran);
    EXPECT_EQ(check.fatals + check.errors, 0) << check.output;
    EXPECT_EQ(words_in(quirevane::test_support::read_book_text(book).shown), words);
}

TEST(TableGrid, BooksOfEveryRoadHoldEveryCellOnceAndPassEpubcheck) {
    const std::vector<GeneratedTable> tables = table_of_tables();
    const std::string content = chapter_html(tables);
    const std::vector<std::string> words = all_words(tables);
    {
        SCOPED_TRACE("tabs");
        testing::ConversionRun run(false);
        const auto output =
            convert_tabs({{"Tables", "https://example.com/tables", content, {}}}, "Tables", run.config);
        ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
        expect_sound_book(output->epub_path, words);
    }
    {
        SCOPED_TRACE("urls");
        quirevane::test_support::PageServer server;
        server.page("/tables.html",
                    "<!DOCTYPE html><html><head><title>Tables</title></head><body><article><h1>Tables</h1>" +
                        content + "</article></body></html>",
                    "text/html; charset=utf-8");
        testing::ConversionRun run(false);
        const auto output = convert_urls({server.url("/tables.html")}, "Tables", nullptr, run.config);
        ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
        expect_sound_book(output->epub_path, words);
    }
    {
        SCOPED_TRACE("pdf markdown");
        testing::ConversionRun run(false);
        std::string markdown = "# Tables\n\n";
        for (const auto& table : tables)
            markdown += "## " + table.name + "\n\n" + pipe_table_of(as_pipe_grid(table)) + "\n";
        const fs::path file = run.scratch.path() / "content.md";
        std::ofstream(file, std::ios::binary) << markdown;
        const auto output = convert_markdown_file_to_epub(file, "Tables", "Tables.epub", true, run.config);
        ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
        expect_sound_book(*output, words);
    }
}

}  // namespace
}  // namespace converter_core
