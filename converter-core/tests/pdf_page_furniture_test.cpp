// The furniture of ordinary printed documents, generated from its parts over bodies that break a
// formula at every page break and carry footnotes: heads that carry the page number before or
// after their words, feet that carry it, pages with only a number at the top or the foot, heads
// that alternate between odd and even pages with or without a headless first page, and heads
// that follow the chapter over short and long chapters. The book of the printed pages is the
// book of the bodies alone. And what only looks like furniture stays.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/pdf/preprocessor.hpp"
#include "engine/pdf/text_passes.hpp"
#include "formula_splits.hpp"
#include "ocr_test_pages.hpp"
#include "test_files.hpp"

namespace converter_core::pdf {
namespace {

enum class Furniture {
    NumberBeforeHead,
    NumberAfterHead,
    AlternatingNumberedHeads,
    FootWithNumber,
    NumberAtTop,
    NumberAtFoot,
    AlternatingHeads,
    ChapterTitleHeads,
    ChapterHeads,
};
enum class Chapters { None, Short, Long };
enum class Notes { None, Between, Below };

struct Layout {
    std::size_t pages;
    Furniture furniture;
    bool headless_first;
    Chapters chapters;
    Notes notes;
    const Split* split;
    std::size_t number_form;
};

std::string describe(const Layout& layout) {
    static const std::array<const char*, 9> furniture = {
        "number before the head", "number after the head",   "alternating heads with numbers",
        "foot with the number",   "number alone at the top", "number alone at the foot",
        "alternating heads",      "heads of chapter titles", "heads of the chapter"};
    static const std::array<const char*, 3> chapters = {"no chapters", "short chapters", "long chapters"};
    static const std::array<const char*, 3> notes = {"no notes", "notes between", "notes below"};
    return std::to_string(layout.pages) + " pages, " + furniture[static_cast<std::size_t>(layout.furniture)] +
           (layout.headless_first ? ", headless first page, " : ", ") +
           chapters[static_cast<std::size_t>(layout.chapters)] + ", " +
           notes[static_cast<std::size_t>(layout.notes)] + ", number form " +
           std::to_string(layout.number_form) + ", " + layout.split->name;
}

const std::vector<std::string> chapter_titles = {
    "Glass in Rome", "The Venetian Furnaces", "Bohemian Crystal", "Lead Glass in England",
    "Pressed Glass", "Float Glass",           "Optical Glass",    "Glass Fibres"};

// Short chapters are of one and two pages in turn; long ones of six pages or the whole book.
bool opens_chapter(const Layout& layout, std::size_t page) {
    switch (layout.chapters) {
        case Chapters::None:
            return false;
        case Chapters::Short:
            return page % 3 != 2;
        case Chapters::Long:
            return page == 0 || (layout.pages >= 12 && page == 6);
    }
    return false;
}

std::size_t chapter_of(const Layout& layout, std::size_t page) {
    std::size_t chapter = 0;
    for (std::size_t before = 1; before <= page; ++before) chapter += opens_chapter(layout, before) ? 1 : 0;
    return chapter;
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

// The printed number of the page counted from 0, alone on its line, in the layout's form.
std::string number_line(const Layout& layout, std::size_t page) {
    static const std::vector<std::string> roman = {"xi",   "xii",   "xiii", "xiv", "xv",  "xvi",
                                                   "xvii", "xviii", "xix",  "xx",  "xxi", "xxii"};
    const std::string n = std::to_string(page + 11);
    const std::array<std::string, 5> forms = {n, "- " + n + " -", "Page " + n, n + " of 40", roman[page]};
    return forms[layout.number_form % forms.size()];
}

// The page's own blocks: its chapter heading, the rest of the formula broken at the break above,
// its sentence with its note, and the start of the formula broken at the break below; no formula
// runs on into a page that opens a chapter.
std::string body_of(const Layout& layout, std::size_t page) {
    const std::string n = std::to_string(page + 1);
    const bool noted = layout.notes != Notes::None;
    const std::string note = "[^" + n + "]: The note of page " + n + "\nruns on to a second line.";
    std::vector<std::string> blocks;
    if (opens_chapter(layout, page)) blocks.push_back("# " + chapter_titles[chapter_of(layout, page)]);
    if (page > 0 && !opens_chapter(layout, page))
        blocks.push_back(layout.split->after(std::to_string(page - 1)));
    blocks.push_back("Text of page " + n + (noted ? "[^" + n + "]" : "") + " stands here.");
    if (layout.notes == Notes::Between) blocks.push_back(note);
    if (page + 1 < layout.pages && !opens_chapter(layout, page + 1))
        blocks.push_back(layout.split->before(std::to_string(page)));
    if (layout.notes == Notes::Below) blocks.push_back(note);
    return joined(blocks, "\n\n");
}

// The page as printed: its head above the body and its foot below. A headless page (the first
// one, or a chapter's first) prints alone at its foot the number its head would carry.
std::string printed_page(const Layout& layout, std::size_t page) {
    const bool headless =
        layout.chapters == Chapters::None ? layout.headless_first && page == 0 : opens_chapter(layout, page);
    const std::string n = std::to_string(page + 11);
    const std::string title = upper(chapter_titles[chapter_of(layout, page)]);
    std::string head;
    std::string foot;
    switch (layout.furniture) {
        case Furniture::NumberBeforeHead:
            head = n + "    JOURNAL OF GLASS";
            break;
        case Furniture::NumberAfterHead:
            head = "SMITH AND JONES ON GLASS    " + n;
            break;
        case Furniture::AlternatingNumberedHeads:
            head = page % 2 == 0 ? n + "    JOURNAL OF GLASS" : "ON GLASS    " + n;
            break;
        case Furniture::FootWithNumber:
            foot = "Journal of Glass 3 (2024), " + n;
            break;
        case Furniture::NumberAtTop:
            head = number_line(layout, page);
            break;
        case Furniture::NumberAtFoot:
            foot = number_line(layout, page);
            break;
        case Furniture::AlternatingHeads:
            head = page % 2 == 0 ? "SMITH AND JONES" : "ON GLASS IN ROME";
            foot = number_line(layout, page);
            break;
        case Furniture::ChapterTitleHeads:
            head = page % 2 == 0 ? n + "    " + title : title + "    " + n;
            break;
        case Furniture::ChapterHeads:
            head = "SMITH AND JONES \u00B7 CHAPTER " + std::to_string(chapter_of(layout, page) + 1);
            foot = number_line(layout, page);
            break;
    }
    if (headless && !head.empty()) {
        if (foot.empty()) foot = number_line(layout, page);
        head.clear();
    }
    return (head.empty() ? "" : head + "\n\n") + body_of(layout, page) + (foot.empty() ? "" : "\n\n" + foot);
}

// Heads that alternate show on two pages of each parity at least: a line printed once is text.
bool furniture_repeats(const Layout& layout) {
    const bool alternating = layout.furniture == Furniture::AlternatingHeads ||
                             layout.furniture == Furniture::AlternatingNumberedHeads;
    return !alternating || layout.pages >= (layout.headless_first ? 5U : 4U);
}

std::vector<Layout> layouts() {
    std::vector<Layout> all;
    std::size_t row = 0;
    const auto add = [&](std::size_t pages, Furniture furniture, bool headless_first, Chapters chapters) {
        for (const Notes notes : {Notes::None, Notes::Between, Notes::Below})
            for (const Split& split : splits()) {
                const Layout layout{pages, furniture, headless_first, chapters, notes, &split, row++};
                if (furniture_repeats(layout)) all.push_back(layout);
            }
    };
    for (const std::size_t pages : {3, 4, 5, 7, 8, 12}) {
        for (const Furniture furniture :
             {Furniture::NumberBeforeHead, Furniture::NumberAfterHead, Furniture::AlternatingNumberedHeads,
              Furniture::FootWithNumber, Furniture::NumberAtTop, Furniture::NumberAtFoot,
              Furniture::AlternatingHeads})
            for (const bool headless_first : {false, true})
                add(pages, furniture, headless_first, Chapters::None);
        add(pages, Furniture::ChapterTitleHeads, false, Chapters::Short);
        add(pages, Furniture::ChapterTitleHeads, false, Chapters::Long);
        add(pages, Furniture::ChapterHeads, false, Chapters::Long);
    }
    return all;
}

TEST(PdfPageFurniture, TheBookOfThePrintedPagesIsTheBookOfTheBodies) {
    const std::vector<Layout> rows = layouts();
    std::size_t books = 0;
    for (const Layout& layout : rows) {
        SCOPED_TRACE(describe(layout));
        std::vector<std::string> printed;
        std::vector<std::string> bodies;
        for (std::size_t page = 0; page < layout.pages; ++page) {
            printed.push_back(printed_page(layout, page));
            bodies.push_back(body_of(layout, page));
        }
        ASSERT_EQ(texts_of(preprocess_ocr_pages(pages_of(printed))),
                  texts_of(preprocess_ocr_pages(pages_of(bodies))))
            << "page 2 as printed:\n"
            << printed[1];
        // The cleaned pages make the book; through every pass for the layouts of five pages.
        if (layout.pages != 5) continue;
        testing::ScratchFolder scratch;
        const auto book = run_pdf_text_passes(pages_of(printed), scratch.path() / "printed", {});
        const auto bare = run_pdf_text_passes(pages_of(bodies), scratch.path() / "bodies", {});
        ASSERT_TRUE(book.has_value() && bare.has_value());
        EXPECT_EQ(book->markdown, bare->markdown);
        EXPECT_EQ(book->formulas, bare->formulas);
        ++books;
    }
    EXPECT_GT(books, 100U);
    EXPECT_GT(rows.size(), 1000U);
}

// The lines printed above and below a page's own sentence ("" for none).
using Edges = std::array<std::string, 2>;

// What the pages print at their edges, and what of it they keep.
struct EdgeCase {
    std::string name;
    std::vector<Edges> printed;
    std::vector<Edges> kept;  // none when every line stays
};

std::vector<std::string> pages_with(const std::vector<Edges>& edges) {
    std::vector<std::string> texts;
    for (std::size_t page = 0; page < edges.size(); ++page)
        texts.push_back((edges[page][0].empty() ? "" : edges[page][0] + "\n\n") + "What page " +
                        std::to_string(page + 1) + " has to say stands here." +
                        (edges[page][1].empty() ? "" : "\n\n" + edges[page][1]));
    return texts;
}

// Only what runs with the pages goes; a line of the body stays wherever it stands.
TEST(PdfPageFurniture, WhatOnlyLooksLikeFurnitureStays) {
    // Verses of their own on every page, the refrain among them away from the edges.
    const auto verses = [](std::size_t page) {
        std::string text;
        for (std::size_t verse = 1; verse <= 17; ++verse)
            text += (verse == 1 ? "" : "\n\n") +
                    (verse % 6 == 0
                         ? std::string("And still the furnace burns")
                         : "Verse " + std::to_string(verse) + " of page " + std::to_string(page + 1) + ".");
        return text;
    };
    const std::vector<EdgeCase> cases = {
        EdgeCase{"a refrain repeated in the body away from the edges",
                 {{"", verses(0)}, {"", verses(1)}, {"", verses(2)}, {"", verses(3)}},
                 {}},
        EdgeCase{"a heading on every page",
                 {{"## Results", "12"}, {"## Results", "13"}, {"## Results", "14"}},
                 {{"## Results", ""}, {"## Results", ""}, {"## Results", ""}}},
        EdgeCase{"a title page's title beside heads that carry the number",
                 {{"ON GLASS\n\nSmith and Jones", ""},
                  {"ON GLASS    12", ""},
                  {"ON GLASS    13", ""},
                  {"ON GLASS    14", ""}},
                 {{"ON GLASS\n\nSmith and Jones", ""}, {"", ""}, {"", ""}, {"", ""}}},
        EdgeCase{"numbers at the foot that do not run with the pages",
                 {{"", "3"}, {"", "17"}, {"", "5"}, {"", "8"}},
                 {}},
        EdgeCase{"numbered lines at the top that do not run with the pages",
                 {{"Table 3", ""}, {"Table 7", ""}, {"Table 1", ""}, {"Table 12", ""}},
                 {}},
        EdgeCase{"a reference with numbers in the body, a running foot carrying the page number",
                 {{"", "Journal of Glass 3 (2024), 40\n\nmore text\n\nJournal of Glass 3 (2024), 11"},
                  {"", "Journal of Glass 3 (2024), 12"},
                  {"", "Journal of Glass 3 (2024), 13"}},
                 {{"", "Journal of Glass 3 (2024), 40\n\nmore text"}, {"", ""}, {"", ""}}},
        EdgeCase{"page numbers on one page of two are not told from the text", {{"", "11"}, {"", "12"}}, {}},
        EdgeCase{"a line at the top of two pages of a long chapter, one odd and one even",
                 {{"# Glass in Rome", ""},
                  {"Furnaces", ""},
                  {"", ""},
                  {"", ""},
                  {"Furnaces", ""},
                  {"", ""},
                  {"", ""},
                  {"", ""}},
                 {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts_of(preprocess_ocr_pages(pages_of(pages_with(c.printed)))),
                  pages_with(c.kept.empty() ? c.printed : c.kept))
            << c.name;
}

}  // namespace
}  // namespace converter_core::pdf
