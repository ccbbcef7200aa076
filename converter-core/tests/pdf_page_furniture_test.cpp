// The furniture of ordinary printed documents, generated from its parts over bodies that break a
// formula at every page break and carry footnotes: heads that carry the page number before or
// after their words, feet that carry it, pages with only a number at the top or the foot, heads
// that alternate between odd and even pages with or without a headless first page, and heads
// that follow the chapter over short and long chapters. The book of the printed pages is the
// book of the bodies alone. And what only looks like furniture stays.

#include <gtest/gtest.h>

#include <algorithm>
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
    BookVersoTitleRecto,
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
    static const std::array<const char*, 10> furniture = {
        "number before the head",
        "number after the head",
        "alternating heads with numbers",
        "foot with the number",
        "number alone at the top",
        "number alone at the foot",
        "alternating heads",
        "heads of chapter titles",
        "heads of the chapter",
        "the book's head on even pages, the chapter's title on odd ones"};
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

bool is_headless(const Layout& layout, std::size_t page) {
    return layout.chapters == Chapters::None ? layout.headless_first && page == 0
                                             : opens_chapter(layout, page);
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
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
    const bool headless = is_headless(layout, page);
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
        case Furniture::BookVersoTitleRecto:
            head = page % 2 == 0 ? "SMITH AND JONES" : title;
            foot = number_line(layout, page);
            break;
    }
    if (headless && !head.empty()) {
        // In the digits the heads carry, or in the form of the other pages' numbers.
        const bool head_numbered = head.find(n) != std::string::npos;
        if (foot.empty()) foot = head_numbered ? n : number_line(layout, page);
        head.clear();
    }
    return (head.empty() ? "" : head + "\n\n") + body_of(layout, page) + (foot.empty() ? "" : "\n\n" + foot);
}

// Pages of the given parity (0 even, 1 odd; 2 for both) that carry a head.
std::size_t headed_pages(const Layout& layout, std::size_t parity) {
    std::size_t count = 0;
    for (std::size_t page = 0; page < layout.pages; ++page)
        if (!is_headless(layout, page) && (parity == 2 || page % 2 == parity)) ++count;
    return count;
}

std::size_t half_of(std::size_t pages) {
    return (pages + 1) / 2;
}

// Whether the pages show their furniture plainly enough for it to go: a head on half the pages
// and on three at least; heads that alternate on half the pages of each parity and three at least;
// heads of a chapter's title on half its pages and two at least. Page numbers run on every page.
bool furniture_is_plain(const Layout& layout) {
    const std::size_t evens = half_of(layout.pages);
    const std::size_t odds = layout.pages / 2;
    const auto alternates = [&] {
        return headed_pages(layout, 0) >= std::max<std::size_t>(3, half_of(evens)) &&
               headed_pages(layout, 1) >= std::max<std::size_t>(3, half_of(odds));
    };
    const auto chapters_headed = [&] {
        for (std::size_t first = 0; first < layout.pages;) {
            std::size_t size = 1;
            while (first + size < layout.pages && !opens_chapter(layout, first + size)) ++size;
            if (size - 1 < std::max<std::size_t>(2, half_of(size))) return false;
            first += size;
        }
        return true;
    };
    // Each chapter's title on half its odd pages and two at least.
    const auto recto_titles_headed = [&] {
        for (std::size_t first = 0; first < layout.pages;) {
            std::size_t size = 1;
            while (first + size < layout.pages && !opens_chapter(layout, first + size)) ++size;
            std::size_t odd = 0;
            std::size_t titled = 0;
            for (std::size_t page = first; page < first + size; ++page)
                if (page % 2 == 1) {
                    ++odd;
                    titled += page == first ? 0 : 1;
                }
            if (titled < std::max<std::size_t>(2, half_of(odd))) return false;
            first += size;
        }
        return true;
    };
    switch (layout.furniture) {
        case Furniture::NumberAtTop:
        case Furniture::NumberAtFoot:
            return true;
        case Furniture::AlternatingNumberedHeads:
        case Furniture::AlternatingHeads:
            return alternates();
        case Furniture::ChapterTitleHeads:
            return chapters_headed();
        case Furniture::ChapterHeads:
            return chapter_of(layout, layout.pages - 1) == 0 &&
                   headed_pages(layout, 2) >= std::max<std::size_t>(3, half_of(layout.pages));
        case Furniture::BookVersoTitleRecto:
            return recto_titles_headed() &&
                   headed_pages(layout, 0) >= std::max<std::size_t>(3, half_of(evens));
        default:
            return headed_pages(layout, 2) >= std::max<std::size_t>(3, half_of(layout.pages));
    }
}

// The page without those of its lines that are the furniture it was printed with.
std::string without_printed_furniture(const std::string& cleaned, const std::string& printed,
                                      const std::string& body) {
    std::vector<std::string> printed_lines;
    std::vector<std::string> body_lines;
    for (const auto* source : {&printed, &body}) {
        std::size_t start = 0;
        while (start <= source->size()) {
            const std::size_t end = std::min(source->find('\n', start), source->size());
            (source == &printed ? printed_lines : body_lines).push_back(source->substr(start, end - start));
            start = end + 1;
        }
    }
    std::string kept;
    std::size_t start = 0;
    while (start <= cleaned.size()) {
        const std::size_t end = std::min(cleaned.find('\n', start), cleaned.size());
        const std::string line = cleaned.substr(start, end - start);
        const bool furniture =
            std::find(printed_lines.begin(), printed_lines.end(), line) != printed_lines.end() &&
            std::find(body_lines.begin(), body_lines.end(), line) == body_lines.end();
        if (!furniture) kept += (kept.empty() && line.empty() ? "" : (kept.empty() ? "" : "\n") + line);
        start = end + 1;
    }
    while (kept.ends_with('\n')) kept.pop_back();
    return kept;
}

std::vector<Layout> layouts() {
    std::vector<Layout> all;
    std::size_t row = 0;
    const auto add = [&](std::size_t pages, Furniture furniture, bool headless_first, Chapters chapters) {
        for (const Notes notes : {Notes::None, Notes::Between, Notes::Below})
            for (const Split& split : splits()) {
                all.push_back({pages, furniture, headless_first, chapters, notes, &split, row++});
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
        add(pages, Furniture::BookVersoTitleRecto, false, Chapters::Long);
    }
    return all;
}

// Where the furniture shows plainly, the book of the printed pages is the book of the bodies;
// where it does not, some of it may stay, but every line of the bodies stays once, in its place.
TEST(PdfPageFurniture, TheBookOfThePrintedPagesIsTheBookOfTheBodies) {
    const std::vector<Layout> rows = layouts();
    std::size_t books = 0;
    std::size_t plain = 0;
    for (const Layout& layout : rows) {
        SCOPED_TRACE(describe(layout));
        std::vector<std::string> printed;
        std::vector<std::string> bodies;
        for (std::size_t page = 0; page < layout.pages; ++page) {
            printed.push_back(printed_page(layout, page));
            bodies.push_back(body_of(layout, page));
        }
        const std::vector<std::string> cleaned = texts_of(preprocess_ocr_pages(pages_of(printed)));
        const std::vector<std::string> bare = texts_of(preprocess_ocr_pages(pages_of(bodies)));
        if (!furniture_is_plain(layout)) {
            ASSERT_EQ(cleaned.size(), bare.size());
            for (std::size_t page = 0; page < layout.pages; ++page)
                ASSERT_EQ(without_printed_furniture(cleaned[page], printed[page], bare[page]), bare[page])
                    << "page " << page + 1 << " as printed:\n"
                    << printed[page];
            continue;
        }
        ++plain;
        ASSERT_EQ(cleaned, bare) << "page 2 as printed:\n" << printed[1];
        // The cleaned pages make the book; through every pass for the layouts of five pages.
        if (layout.pages != 5) continue;
        testing::ScratchFolder scratch;
        const auto book = run_pdf_text_passes(pages_of(printed), scratch.path() / "printed", {});
        const auto bare_book = run_pdf_text_passes(pages_of(bodies), scratch.path() / "bodies", {});
        ASSERT_TRUE(book.has_value() && bare_book.has_value());
        EXPECT_EQ(book->markdown, bare_book->markdown);
        EXPECT_EQ(book->formulas, bare_book->formulas);
        ++books;
    }
    EXPECT_GT(books, 100U);
    EXPECT_GT(plain, 900U);
    EXPECT_GT(rows.size(), plain);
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
