// Tables that run over the pages of a printed document, generated from their parts: a table on
// every page, its header row and rule printed again at the top of each page or not, the page's
// running head, running foot and page number around it, a note under it, and a second table of
// other columns, or after a line of text, beginning halfway; the rows written with outer pipes or
// without. The book of the printed pages is the book of the same text on one page: each table
// once, its column names once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "book_reader.hpp"
#include "checked_pdf_book.hpp"
#include "conversion_run.hpp"
#include "engine/pdf/preprocessor.hpp"
#include "engine/pdf/text_passes.hpp"
#include "ocr_test_pages.hpp"
#include "test_files.hpp"

namespace converter_core::pdf {
namespace {

enum class Header { Repeated, NotRepeated };
enum class Furniture { None, Head, FootAndNumber, HeadAndNumber };
enum class Notes { None, UnderTheTable };
// What begins on the middle page: the same table going on, a table of three columns, or the same
// table again after a line of text.
enum class Second { None, OtherColumns, AfterText };
// How the OCR writes the rows: "| a | b |", or "a | b".
enum class Pipes { Outer, Inner };

struct Layout {
    std::size_t pages;
    Header header;
    Furniture furniture;
    Notes notes;
    Second second;
    Pipes pipes;
};

std::string describe(const Layout& layout) {
    static const std::array<const char*, 2> headers = {"header repeated", "header not repeated"};
    static const std::array<const char*, 4> furniture = {
        "no furniture", "running head", "running foot and page number", "running head and page number"};
    static const std::array<const char*, 2> notes = {"no notes", "a note under the table"};
    static const std::array<const char*, 3> seconds = {"one table", "a second table of other columns",
                                                       "a second table after text"};
    return std::to_string(layout.pages) + " pages, " + headers[static_cast<std::size_t>(layout.header)] +
           ", " + furniture[static_cast<std::size_t>(layout.furniture)] + ", " +
           notes[static_cast<std::size_t>(layout.notes)] + ", " +
           seconds[static_cast<std::size_t>(layout.second)] +
           (layout.pipes == Pipes::Outer ? ", outer pipes" : ", no outer pipes");
}

std::size_t second_start(const Layout& layout) {
    return layout.second == Second::None ? layout.pages : layout.pages / 2;
}

bool three_columns(const Layout& layout, std::size_t page) {
    return layout.second == Second::OtherColumns && page >= second_start(layout);
}

std::string row_of(const Layout& layout, const std::vector<std::string>& cells) {
    const std::string row = joined(cells, " | ");
    return layout.pipes == Pipes::Outer ? "| " + row + " |" : row;
}

std::vector<std::string> header_and_rule(const Layout& layout, std::size_t page) {
    if (three_columns(layout, page))
        return {row_of(layout, {"Sample", "Mass", "Colour"}), row_of(layout, {":--", "--:", ":-:"})};
    return {row_of(layout, {"Sample", "Density"}), row_of(layout, {"---", "---:"})};
}

// The rows of a page, the first one marked with the page's note when it has one.
std::vector<std::string> rows_of(const Layout& layout, std::size_t page, bool marked) {
    std::vector<std::string> rows;
    for (std::size_t row = 1; row <= 3; ++row) {
        const std::string name = "S" + std::to_string(page + 1) + "." + std::to_string(row);
        const std::string marker = marked && row == 1 ? "[^" + std::to_string(page + 1) + "]" : "";
        std::vector<std::string> cells = {name + marker, std::to_string(page * 3 + row) + ".5"};
        if (three_columns(layout, page)) cells.push_back("clear");
        rows.push_back(row_of(layout, cells));
    }
    return rows;
}

// A page's blocks without its furniture: the table's lines as printed on it, and its note when
// `printed`.
std::vector<std::string> body_of(const Layout& layout, std::size_t page, bool printed) {
    const bool noted = printed && layout.notes == Notes::UnderTheTable;
    const bool opens_table = page == 0 || page == second_start(layout);
    std::vector<std::string> blocks;
    if (page == 0) blocks.push_back("The densities measured are these.");
    if (page == second_start(layout) && layout.second == Second::AfterText)
        blocks.push_back("A second series was measured later.");
    std::vector<std::string> table;
    if (opens_table || layout.header == Header::Repeated) table = header_and_rule(layout, page);
    for (auto& row : rows_of(layout, page, noted)) table.push_back(std::move(row));
    blocks.push_back(joined(table, "\n"));
    if (page + 1 == layout.pages) blocks.push_back("The series ends here.");
    if (noted)
        blocks.push_back("[^" + std::to_string(page + 1) + "]: Measured at " + std::to_string(page + 20) +
                         " degrees.");
    return blocks;
}

std::string printed_page(const Layout& layout, std::size_t page) {
    const std::string number = std::to_string(page + 11);
    std::vector<std::string> top;
    std::vector<std::string> foot;
    if (layout.furniture == Furniture::HeadAndNumber) top.push_back(number);
    if (layout.furniture == Furniture::Head || layout.furniture == Furniture::HeadAndNumber)
        top.push_back("JOURNAL OF APPLIED GLASS STUDIES");
    if (layout.furniture == Furniture::FootAndNumber) foot = {"Glass Studies 12 (2024)", number};
    std::vector<std::string> blocks = top;
    for (auto& block : body_of(layout, page, true)) blocks.push_back(std::move(block));
    for (auto& block : foot) blocks.push_back(std::move(block));
    return joined(blocks, "\n\n");
}

// The whole text on one page: each table with its header once and every row.
std::string one_page(const Layout& layout) {
    std::vector<std::string> blocks = {"The densities measured are these."};
    std::vector<std::string> table = header_and_rule(layout, 0);
    for (std::size_t page = 0; page < layout.pages; ++page) {
        if (page == second_start(layout)) {
            blocks.push_back(joined(table, "\n"));
            if (layout.second == Second::AfterText) blocks.push_back("A second series was measured later.");
            table = header_and_rule(layout, page);
        }
        for (auto& row : rows_of(layout, page, false)) table.push_back(std::move(row));
    }
    blocks.push_back(joined(table, "\n"));
    blocks.push_back("The series ends here.");
    return joined(blocks, "\n\n");
}

std::vector<Layout> layouts() {
    std::vector<Layout> all;
    for (const std::size_t pages : {3, 4, 7, 12})
        for (const Header header : {Header::Repeated, Header::NotRepeated})
            for (const Furniture furniture :
                 {Furniture::None, Furniture::Head, Furniture::FootAndNumber, Furniture::HeadAndNumber})
                for (const Notes notes : {Notes::None, Notes::UnderTheTable})
                    for (const Second second : {Second::None, Second::OtherColumns, Second::AfterText})
                        for (const Pipes pipes : {Pipes::Outer, Pipes::Inner})
                            all.push_back({pages, header, furniture, notes, second, pipes});
    return all;
}

// Only the furniture and the notes go from the pages, the table rows all stay; joined, the pages
// make the book of the one page.
TEST(PdfContinuedTables, ATableOverThePagesIsOneTableWithItsHeaderOnce) {
    const std::vector<Layout> rows = layouts();
    for (const Layout& layout : rows) {
        SCOPED_TRACE(describe(layout));
        std::vector<std::string> printed;
        std::vector<std::string> bodies;
        for (std::size_t page = 0; page < layout.pages; ++page) {
            printed.push_back(printed_page(layout, page));
            bodies.push_back(joined(body_of(layout, page, false), "\n\n"));
        }
        ASSERT_EQ(texts_of(preprocess_ocr_pages(pages_of(printed))), bodies);
        testing::ScratchFolder scratch;
        const auto book = run_pdf_text_passes(pages_of(printed), scratch.path() / "printed", {});
        const auto whole = run_pdf_text_passes(pages_of({one_page(layout)}), scratch.path() / "whole", {});
        ASSERT_TRUE(book.has_value() && whole.has_value());
        EXPECT_EQ(book->markdown, whole->markdown);
    }
    EXPECT_EQ(rows.size(), 4U * 2U * 4U * 2U * 3U * 2U);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Through every pass to the book: the chapter holds one table whose header row stands once, with
// the rows of every page, and the book passes epubcheck.
TEST(PdfContinuedTables, TheBookHoldsOneTableWithItsColumnNamesOnce) {
    testing::ConversionRun run(false);
    const auto work = run.scratch.path() / "work";
    const Layout layout{
        5, Header::Repeated, Furniture::FootAndNumber, Notes::UnderTheTable, Second::None, Pipes::Outer};
    std::vector<std::string> printed;
    for (std::size_t page = 0; page < layout.pages; ++page) printed.push_back(printed_page(layout, page));
    const auto result = run_pdf_text_passes(pages_of(printed), work, {});
    ASSERT_TRUE(result.has_value()) << result.error().detail;
    const auto book = testing::checked_pdf_book(work, result->markdown, "Densities", run.config);
    ASSERT_TRUE(book.has_value()) << book.error();

    std::vector<std::string> with_tables;
    for (const auto& [name, text] : testing::book_contents(*book)) {
        if (!name.ends_with(".xhtml") || text.find("<table") == std::string::npos) continue;
        with_tables.push_back(name);
        EXPECT_EQ(occurrences(text, "<table"), 1U) << text;
        EXPECT_EQ(occurrences(text, "<thead"), 1U) << text;
        EXPECT_EQ(occurrences(text, ">Sample<"), 1U) << text;
        EXPECT_EQ(occurrences(text, ">Density<"), 1U) << text;
        EXPECT_EQ(occurrences(text, "<tr"), 1U + 3U * layout.pages) << text;
        for (std::size_t page = 0; page < layout.pages; ++page)
            EXPECT_THAT(text, ::testing::HasSubstr(">S" + std::to_string(page + 1) + ".3<"));
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("Glass Studies 12")));
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("degrees")));
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("|")));
    }
    EXPECT_EQ(with_tables.size(), 1U);
}

}  // namespace
}  // namespace converter_core::pdf
