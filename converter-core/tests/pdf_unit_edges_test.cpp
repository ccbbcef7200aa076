// Lines at the page edges that belong to the units of the text (a letter's signature, a question's
// label, a refrain, the parts and questions of a sequence numbered over the page numbers) and the
// furniture of theses, manuals, court filings, scans with a missing page and formulas broken under
// a head: books of several pages built here with their bodies known. Every body line stays, once,
// in its place, and every furniture line goes. And pages of no line, one line and two lines go
// through every pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "conversion_run.hpp"
#include "engine/pdf/preprocessor.hpp"
#include "engine/pdf/text_passes.hpp"
#include "formula_splits.hpp"
#include "ocr_test_pages.hpp"
#include "plain_furniture.hpp"
#include "test_files.hpp"

namespace converter_core::pdf {
namespace {

std::string n_of(std::size_t value) {
    return std::to_string(value);
}

// A page as printed: the lines of its head from the top, its body, the lines of its foot from the
// body down.
struct PrintedPage {
    std::vector<std::string> head;
    std::string body;
    std::vector<std::string> foot;
};

struct BookCase {
    std::string name;
    std::vector<PrintedPage> pages;
};

std::string printed_text(const PrintedPage& page) {
    std::vector<std::string> blocks = page.head;
    blocks.push_back(page.body);
    blocks.insert(blocks.end(), page.foot.begin(), page.foot.end());
    return joined(blocks, "\n\n");
}

::testing::AssertionResult cleans_to_bodies(const BookCase& book) {
    std::vector<std::string> printed;
    std::vector<std::string> bodies;
    for (const PrintedPage& page : book.pages) {
        printed.push_back(printed_text(page));
        bodies.push_back(page.body);
    }
    const std::vector<std::string> cleaned = texts_of(preprocess_ocr_pages(pages_of(printed)));
    const std::vector<std::string> expected = each_page_alone(bodies);
    for (std::size_t page = 0; page < bodies.size(); ++page)
        if (cleaned[page] != expected[page])
            return ::testing::AssertionFailure() << book.name << ", page " << page + 1 << " as printed:\n"
                                                 << printed[page] << "\ncleaned:\n"
                                                 << cleaned[page] << "\nexpected:\n"
                                                 << expected[page];
    return ::testing::AssertionSuccess();
}

// The furniture the units' books are printed under, for the page counted from 0.
enum class Plain { NumberAtFoot, HeadAndNumber, NumberInHead };

PrintedPage under(Plain furniture, std::size_t page, std::string body) {
    const std::string n = n_of(page + 1);
    switch (furniture) {
        case Plain::NumberAtFoot:
            return {{}, std::move(body), {n}};
        case Plain::HeadAndNumber:
            return {{"LETTERS AND ANSWERS"}, std::move(body), {"- " + n + " -"}};
        case Plain::NumberInHead:
            break;
    }
    return {{page % 2 == 0 ? n + "    LETTERS AND ANSWERS" : "ON GLASS    " + n}, std::move(body), {}};
}

// Units of one to three pages, in an order no page count keeps in step with; a unit's pages are
// given by the unit and its page inside it, and whether that page is its last.
const std::vector<std::size_t> unit_lengths = {1, 2, 1, 3, 1, 2, 2, 1, 3, 1, 1, 2};

using UnitBody = std::string (*)(std::size_t unit, std::size_t page, bool last);

BookCase units_book(std::string name, Plain furniture, UnitBody body,
                    const std::vector<std::size_t>& lengths = unit_lengths) {
    BookCase book{std::move(name), {}};
    for (std::size_t unit = 0; unit < lengths.size(); ++unit)
        for (std::size_t page = 0; page < lengths[unit]; ++page)
            book.pages.push_back(
                under(furniture, book.pages.size(), body(unit, page, page + 1 == lengths[unit])));
    return book;
}

std::string text_of(std::size_t unit, std::size_t page) {
    return "The text of unit " + n_of(unit + 1) + " runs on here, on its page " + n_of(page + 1) + ".";
}

// The units' kinds: how a unit's page reads, from the unit and the page inside it counted from 0.
const std::vector<std::pair<std::string, UnitBody>>& unit_kinds() {
    static const std::vector<std::pair<std::string, UnitBody>> all = {
        {"letters signed with a name",
         [](std::size_t unit, std::size_t page, bool last) {
             std::string text = (page == 0 ? "Dear Anna,\n\n" : "") + text_of(unit, page);
             return last ? text + "\n\nYours ever,\n\nAnn" : text;
         }},
        {"letters signed with an initial",
         [](std::size_t unit, std::size_t page, bool last) {
             std::string text =
                 (page == 0 ? "## Letter " + n_of(unit + 1) + "\n\n" : "") + text_of(unit, page);
             return last ? text + "\n\nWith love,\n\nA." : text;
         }},
        {"letters signed with the closing",
         [](std::size_t unit, std::size_t page, bool last) {
             std::string text = (page == 0 ? "Dear Mother,\n\n" : "") + text_of(unit, page);
             return last ? text + "\n\nYour loving son, Ben" : text;
         }},
        {"a question's label over its answer's pages",
         [](std::size_t unit, std::size_t page, bool) {
             return (page == 0 ? "Question\n\nWhy does glass " + n_of(unit + 1) + " cool slowly?\n\n" : "") +
                    text_of(unit, page);
         }},
        {"a solution's head over its pages",
         [](std::size_t unit, std::size_t page, bool) {
             return (page == 0 ? "Solution\n\n" : "") + text_of(unit, page);
         }},
        {"a refrain opening each song",
         [](std::size_t unit, std::size_t page, bool last) {
             return (page == 0 ? "And still the furnace burns\n\n" : "") + text_of(unit, page) +
                    (last ? "\n\nThe fire is out." : "");
         }},
    };
    return all;
}

const std::array<Plain, 3> plains = {Plain::NumberAtFoot, Plain::HeadAndNumber, Plain::NumberInHead};

// Every unit's line stays where it ends or opens its unit, over a page count no page keeps.
TEST(PdfUnitEdges, TheLinesOfTheTextsUnitsStay) {
    for (const Plain furniture : plains)
        for (const auto& [name, body] : unit_kinds())
            EXPECT_TRUE(cleans_to_bodies(units_book(
                name + " under furniture " + n_of(static_cast<std::size_t>(furniture)), furniture, body)));
}

// Units short enough that their lines stand on most pages, in stretches as furniture stands: a
// line that ends only the pages where a unit ends, or opens only those where one opens, and never
// one inside a unit, stays.
TEST(PdfUnitEdges, TheLinesOfShortUnitsOnMostPagesStay) {
    const std::vector<std::size_t> short_units = {1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1};
    const std::vector<std::pair<std::string, UnitBody>> kinds = {
        unit_kinds()[0],
        unit_kinds()[2],
        {"a question's label over answers that run on over their pages",
         [](std::size_t unit, std::size_t page, bool last) {
             return (page == 0 ? std::string("Question\n\nThe answer") : std::string("and goes on")) +
                    " to unit " + n_of(unit + 1) + " on its page " + n_of(page + 1) + (last ? "." : " with");
         }},
    };
    for (const auto& [name, body] : kinds)
        EXPECT_TRUE(
            cleans_to_bodies(units_book(name + " of short units", Plain::NumberAtFoot, body, short_units)));
}

// A book of `count` pages whose tops open with the sequence's own numbers over the page numbers
// at their feet, as `top` and `foot` write them for the page counted from 0.
BookCase numbered_over(std::string name, std::size_t count, std::string (*top)(std::size_t),
                       std::string (*foot)(std::size_t)) {
    BookCase book{std::move(name), {}};
    for (std::size_t page = 0; page < count; ++page)
        book.pages.push_back(
            {{}, top(page) + "\n\nThe text of page " + n_of(page + 1) + " stands here.", {foot(page)}});
    return book;
}

const std::array<std::string, 8> small_roman = {"i", "ii", "iii", "iv", "v", "vi", "vii", "viii"};
const std::array<std::string, 8> capital_roman = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII"};

// A page prints one page number: the numbers of a sequence of another series or form at the other
// edge from the page numbers are body.
TEST(PdfUnitEdges, ASequencesNumbersOverThePageNumbersStay) {
    const std::vector<BookCase> books = {
        numbered_over(
            "small roman parts", 6, [](std::size_t p) { return small_roman[p]; },
            [](std::size_t p) { return n_of(p + 1); }),
        numbered_over(
            "capital roman parts", 6, [](std::size_t p) { return capital_roman[p]; },
            [](std::size_t p) { return n_of(p + 1); }),
        numbered_over(
            "roman parts over numbers in dashes", 8, [](std::size_t p) { return small_roman[p]; },
            [](std::size_t p) { return "- " + n_of(p + 1) + " -"; }),
        numbered_over(
            "question labels", 8, [](std::size_t p) { return "Q" + n_of(p + 1); },
            [](std::size_t p) { return n_of(p + 1); }),
        numbered_over(
            "exercise labels", 8, [](std::size_t p) { return "Exercise " + n_of(p + 1); },
            [](std::size_t p) { return n_of(p + 1); }),
        numbered_over(
            "lone question numbers over later page numbers", 8, [](std::size_t p) { return n_of(p + 2); },
            [](std::size_t p) { return n_of(p + 24); }),
    };
    for (const BookCase& book : books) EXPECT_TRUE(cleans_to_bodies(book));
    // Numbers at the top, the sequence's labels at the foot.
    BookCase flipped{"page numbers at the top, question labels at the foot", {}};
    for (std::size_t page = 0; page < 8; ++page)
        flipped.pages.push_back({{n_of(page + 1)},
                                 "The text of page " + n_of(page + 1) + " stands here.\n\nQ" + n_of(page + 1),
                                 {}});
    EXPECT_TRUE(cleans_to_bodies(flipped));
}

// A book that prints its page number at both edges loses both.
TEST(PdfUnitEdges, ThePageNumberPrintedAtBothEdgesGoesFromBoth) {
    for (const bool roman : {false, true}) {
        BookCase book{roman ? "roman numbers at both edges" : "numbers at both edges", {}};
        for (std::size_t page = 0; page < 8; ++page) {
            static const std::array<std::string, 8> from_eleven = {"xi", "xii", "xiii", "xiv",
                                                                   "xv", "xvi", "xvii", "xviii"};
            const std::string n = roman ? from_eleven[page] : n_of(page + 1);
            book.pages.push_back({{n}, "The text of page " + n_of(page + 1) + " stands here.", {n}});
        }
        EXPECT_TRUE(cleans_to_bodies(book));
    }
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A thesis of three chapters of five pages, each opened by its heading, with numbered sections
// that open some of its pages and begin low on others; `head` and `foot` print the page counted
// from 0 of the chapter (its number and title given) as the thesis prints it.
using ThesisHead = std::string (*)(std::size_t page, std::size_t chapter, const std::string&);

BookCase thesis(std::string name, ThesisHead head, std::string (*foot)(std::size_t page),
                const std::array<std::size_t, 3>& lengths = {5, 5, 5}) {
    static const std::array<std::string, 3> titles = {"Introduction", "Related Work", "The Furnace"};
    static const std::array<std::string, 3> sections = {"Glass in Rome", "Lead Glass", "Float Glass"};
    BookCase book{std::move(name), {}};
    for (std::size_t chapter = 0; chapter < titles.size(); ++chapter)
        for (std::size_t in = 0; in < lengths[chapter]; ++in) {
            const std::size_t page = book.pages.size();
            const std::string c = n_of(chapter + 1);
            std::string body = "The text of page " + n_of(page + 1) + " stands here.";
            if (in == 0) body = "# Chapter " + c + " " + titles[chapter] + "\n\n" + body;
            if (in % 2 == 1)
                body += "\n\n## " + c + "." + n_of(in) + " " + sections[in / 2 % 3] +
                        "\n\nIt opens on page " + n_of(page + 1) + ".";
            if (in == 2) body = "## " + c + ".2 " + sections[chapter] + "\n\n" + body;
            if (in % 2 == 0 && in > 2) body = "### " + c + "." + n_of(in - 1) + ".1 A Closer Look\n\n" + body;
            const std::string top = in == 0 ? "" : head(page, chapter, titles[chapter]);
            const std::string bottom = foot ? foot(page) : "";
            book.pages.push_back({top.empty() ? std::vector<std::string>{} : std::vector{top}, body,
                                  bottom.empty() ? std::vector<std::string>{} : std::vector{bottom}});
        }
    return book;
}

// How theses print their heads and feet.
struct ThesisFurniture {
    std::string name;
    ThesisHead head;
    std::string (*foot)(std::size_t page);
};

const std::vector<ThesisFurniture>& thesis_furniture() {
    static const std::vector<ThesisFurniture> all = {
        {"the chapter's label and title with the page number",
         [](std::size_t page, std::size_t chapter, const std::string& title) {
             return "CHAPTER " + n_of(chapter + 1) + ". " + upper(title) + "    " + n_of(page + 1);
         },
         nullptr},
        {"the chapter's short title over numbers at the foot",
         [](std::size_t, std::size_t, const std::string& title) { return title; },
         [](std::size_t page) { return n_of(page + 1); }},
        {"the thesis's head on even pages, the chapter's on odd ones",
         [](std::size_t page, std::size_t chapter, const std::string& title) {
             return page % 2 == 0
                        ? n_of(page + 1) + "    ON GLASS"
                        : "CHAPTER " + n_of(chapter + 1) + ". " + upper(title) + "    " + n_of(page + 1);
         },
         nullptr},
        {"the thesis's short head on even pages, the chapter's title on odd ones, numbers at the foot",
         [](std::size_t page, std::size_t, const std::string& title) {
             return page % 2 == 0 ? std::string("ON GLASS") : upper(title);
         },
         [](std::size_t page) { return n_of(page + 1); }},
    };
    return all;
}

// A chapter's running head goes with numbered sections between, and on a chapter of two pages
// that shows it once; so do heads of one parity where chapters open on all but two of its pages.
TEST(PdfUnitEdges, TheChaptersHeadGoesOverItsSections) {
    std::vector<BookCase> books;
    for (const ThesisFurniture& furniture : thesis_furniture()) {
        books.push_back(thesis(furniture.name, furniture.head, furniture.foot));
        books.push_back(
            thesis(furniture.name + ", short chapters", furniture.head, furniture.foot, {4, 1, 3}));
        books.push_back(
            thesis(furniture.name + ", a chapter of two pages", furniture.head, furniture.foot, {5, 2, 5}));
    }
    for (const BookCase& book : books) EXPECT_TRUE(cleans_to_bodies(book));
}

// A manual of two chapters of three sections, each of two or three pages, whose pages carry the
// current section as their head and the chapter's page as their foot.
BookCase manual(std::string name, bool page_word) {
    static const std::array<std::string, 3> sections = {"Unpacking the Kiln", "Installing the Burner",
                                                        "First Firing"};
    BookCase book{std::move(name), {}};
    for (std::size_t chapter = 3; chapter <= 4; ++chapter) {
        std::size_t in_chapter = 0;
        for (std::size_t section = 0; section < sections.size(); ++section)
            for (std::size_t in = 0; in < 2 + section % 2; ++in, ++in_chapter) {
                const std::string number = n_of(chapter) + "." + n_of(section + 1);
                std::string body = "The text of page " + n_of(book.pages.size() + 1) + " stands here.";
                if (in == 0) body = "## " + number + " " + sections[section] + "\n\n" + body;
                if (in_chapter == 0) body = "# " + n_of(chapter) + " Using the Kiln\n\n" + body;
                const std::string page = n_of(chapter) + "-" + n_of(in_chapter + 1);
                book.pages.push_back(
                    {{number + " " + sections[section]}, body, {page_word ? "Page " + page : page}});
            }
    }
    return book;
}

// A manual whose head names the section in force at the page's top: a section begun low on a
// page shows its title from the next page on, one begun at a page's top from that page. Its
// chapters' pages are numbered at the foot, a chapter of two pages between longer ones; with
// `lost_page`, a chapter of three whose middle page the scan lost.
BookCase manual_of_sections_begun_low(std::string name, bool page_word, bool lost_page = false) {
    struct Part {
        std::string title;
        std::size_t headed;  // pages headed by its title
        bool begun_low;
    };
    const std::vector<std::pair<std::size_t, std::vector<Part>>> chapters = {
        {3,
         {{"Unpacking the Kiln", 2, false}, {"Installing the Burner", 3, true}, {"First Firing", 2, false}}},
        {4, {{"Cleaning the Shelves", lost_page ? 2U : 1U, false}}},
        {5, {{"Loading the Kiln", 2, false}, {"Firing Slowly", 3, true}, {"Cooling Down", 2, false}}},
    };
    std::size_t lost = 0;
    BookCase book{std::move(name), {}};
    const auto text = [&] { return "The text of page " + n_of(book.pages.size() + 1) + " stands here."; };
    for (const auto& [chapter, parts] : chapters) {
        const std::size_t first = book.pages.size();
        const auto heading = [&](std::size_t part) {
            return n_of(chapter) + "." + n_of(part + 1) + " " + parts[part].title;
        };
        book.pages.push_back(
            {{}, "# " + n_of(chapter) + " Using the Kiln\n\n## " + heading(0) + "\n\n" + text(), {}});
        for (std::size_t part = 0; part < parts.size(); ++part) {
            const bool opens_at_top = part > 0 && !parts[part].begun_low;
            if (part > 0 && parts[part].begun_low)
                book.pages.back().body += "\n\n## " + heading(part) + "\n\nIt opens here.";
            for (std::size_t page = 0; page < parts[part].headed; ++page)
                book.pages.push_back(
                    {{heading(part)},
                     (page == 0 && opens_at_top ? "## " + heading(part) + "\n\n" : "") + text(),
                     {}});
        }
        for (std::size_t page = first; page < book.pages.size(); ++page) {
            const std::string number = n_of(chapter) + "-" + n_of(page - first + 1);
            book.pages[page].foot = {page_word ? "Page " + number : number};
        }
        if (chapter == 4) lost = first + 1;
    }
    if (lost_page) book.pages.erase(book.pages.begin() + static_cast<long>(lost));
    return book;
}

// A court filing's stamp on every page, the page's number inside it.
BookCase filing(std::string name, bool at_head, std::size_t pages = 8) {
    BookCase book{std::move(name), {}};
    for (std::size_t page = 0; page < pages; ++page) {
        const std::string stamp =
            "Case 1:23-cv-04103-RJS Document 88 Filed 03/12/24 Page " + n_of(page + 1) + " of 22";
        std::string body = "The text of page " + n_of(page + 1) + " stands here.";
        if (page == 0) body = "UNITED STATES DISTRICT COURT\n\n" + body;
        book.pages.push_back(at_head ? PrintedPage{{stamp}, body, {}} : PrintedPage{{}, body, {stamp}});
    }
    return book;
}

// A scan that lost pages: the printed numbers say which page is which after each gap.
BookCase scan_missing_page(std::string name, bool numbered_heads, std::size_t pages = 14,
                           const std::vector<std::size_t>& missing = {6}) {
    BookCase book{std::move(name), {}};
    for (std::size_t printed = 0; printed < pages; ++printed) {
        if (std::find(missing.begin(), missing.end(), printed) != missing.end()) continue;
        const std::string n = n_of(printed + 1);
        const std::string body = "The text of page " + n + " stands here.";
        if (numbered_heads)
            book.pages.push_back(
                {{printed % 2 == 0 ? n + "    A HISTORY OF GLASS" : "THE FURNACE    " + n}, body, {}});
        else
            book.pages.push_back(
                {{printed % 2 == 0 ? "A HISTORY OF GLASS" : "THE FURNACE"}, body, {"- " + n + " -"}});
    }
    return book;
}

// A head on every verso, none on the rectos.
BookCase verso_heads() {
    BookCase book{"a head on the versos alone", {}};
    for (std::size_t page = 0; page < 12; ++page) {
        const std::string n = n_of(page + 1);
        book.pages.push_back(
            {page % 2 == 0 ? std::vector<std::string>{"A HISTORY OF GLASS"} : std::vector<std::string>{},
             "The text of page " + n + " stands here.",
             {n}});
    }
    return book;
}

TEST(PdfUnitEdges, FurnitureOfManualsFilingsAndScansGoes) {
    const std::vector<BookCase> books = {
        verso_heads(),
        manual("a manual with chapter-page feet", false),
        manual("a manual with chapter-page feet after the word for page", true),
        manual_of_sections_begun_low("a manual of sections begun low, with chapter-page feet", false),
        manual_of_sections_begun_low("a manual of sections begun low, with the word for page", true),
        manual_of_sections_begun_low("a manual whose short chapter lost a page", false, true),
        filing("a filing's stamp at the head", true),
        filing("a filing's stamp at the foot", false),
        scan_missing_page("a scan that lost a page, numbers at the foot", false),
        scan_missing_page("a scan that lost a page, numbers in the heads", true),
        scan_missing_page("a scan that lost the page before its last, numbers at the foot", false, 14, {12}),
        scan_missing_page("a scan that lost the page before its last, numbers in the heads", true, 14, {12}),
        scan_missing_page("a scan that lost its second page, numbers at the foot", false, 14, {1}),
        scan_missing_page("a scan that lost a page every few pages, numbers at the foot", false, 16,
                          {4, 7, 10}),
        scan_missing_page("a scan that lost a page every few pages, numbers in the heads", true, 16,
                          {4, 7, 10}),
    };
    for (const BookCase& book : books) EXPECT_TRUE(cleans_to_bodies(book));
}

// A formula broken over a page break under a head of two lines and its number: the head and the
// number go, inside the formula too.
TEST(PdfUnitEdges, ANumberOverAHeadGoesWithItInsideABrokenFormula) {
    for (const Split& split : splits())
        for (const bool number_on_top : {true, false}) {
            BookCase book{split.name + (number_on_top ? ", number over the head" : ", number at the foot"),
                          {}};
            for (std::size_t page = 0; page < 8; ++page) {
                std::vector<std::string> blocks;
                if (page > 0) blocks.push_back(split.after(n_of(page - 1)));
                blocks.push_back("The text of page " + n_of(page + 1) + " stands here.");
                if (page + 1 < 8) blocks.push_back(split.before(n_of(page)));
                std::vector<std::string> head = {"JOURNAL OF APPLIED GLASS STUDIES",
                                                 "SMITH AND JONES ON GLASS"};
                std::vector<std::string> foot;
                (number_on_top ? head : foot)
                    .insert(number_on_top ? head.begin() : foot.end(), n_of(page + 14));
                book.pages.push_back({head, joined(blocks, "\n\n"), foot});
            }
            EXPECT_TRUE(cleans_to_bodies(book));
        }
}

// Random books of each kind: units of one to three pages, scans that lost a random page (three
// pages at least on each side, as a run of page numbers needs), filings of random lengths, theses
// of chapters of four to nine pages. Every body line
// stays in its place and every furniture line goes.
TEST(PdfUnitEdges, RandomBooksOfEachKindKeepTheirBodiesAndLoseTheirFurniture) {
    std::mt19937 random(20261218);
    const auto between = [&](std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random);
    };
    std::size_t units = 0;
    for (std::size_t count = 0; count < 300; ++count) {
        const std::string seed = "book " + n_of(count) + " of seed 20261218: ";
        switch (count % 3) {
            case 0: {
                std::vector<std::size_t> lengths(between(5, 14));
                for (std::size_t& length : lengths) length = between(1, 3);
                std::size_t pages = 0;
                for (const std::size_t length : lengths) pages += length;
                // The pages inside the units must be more than a stray few for the unit's line to
                // be told from furniture that the OCR missed on a page or two.
                if (pages - lengths.size() <= std::max<std::size_t>(1, lengths.size() / 4)) continue;
                const auto& [name, body] = unit_kinds()[between(0, unit_kinds().size() - 1)];
                ASSERT_TRUE(cleans_to_bodies(units_book(seed + name, plains[between(0, 2)], body, lengths)));
                ++units;
                break;
            }
            case 1: {
                const std::size_t pages = between(10, 20);
                ASSERT_TRUE(cleans_to_bodies(scan_missing_page(
                    seed + "a scan that lost a page", between(0, 1) == 1, pages, {between(3, pages - 4)})));
                break;
            }
            default: {
                ASSERT_TRUE(cleans_to_bodies(filing(seed + "a filing", between(0, 1) == 1, between(4, 16))));
                const ThesisFurniture& furniture =
                    thesis_furniture()[between(0, thesis_furniture().size() - 1)];
                ASSERT_TRUE(
                    cleans_to_bodies(thesis(seed + "a thesis, " + furniture.name, furniture.head,
                                            furniture.foot, {between(4, 9), between(4, 9), between(4, 9)})));
                break;
            }
        }
    }
    EXPECT_GT(units, 90U);
}

// Pages of no line, of one and of two lines, first, among the others and last, go through every
// pass, and the other pages still lose their furniture.
TEST(PdfUnitEdges, PagesOfNoLineOneLineAndTwoLinesGoThroughEveryPass) {
    const std::vector<std::string> shorts = {"",   "   \n\n  ", "\n",           "Ann",
                                             "12", "Ann\n\nA.", "Question\n\n3"};
    for (const std::string& short_page : shorts)
        for (const std::size_t at : {0U, 3U, 7U}) {
            BookCase book{"short page \"" + short_page + "\" at " + n_of(at), {}};
            for (std::size_t page = 0; page < 8; ++page) {
                if (page == at) {
                    book.pages.push_back({{}, short_page, {}});
                    continue;
                }
                book.pages.push_back({{"A HISTORY OF GLASS"},
                                      "The text of page " + n_of(page + 1) + " stands here.",
                                      {n_of(page + 1)}});
            }
            // A page that is only a number of the run may lose it.
            if (short_page != "12") EXPECT_TRUE(cleans_to_bodies(book));
            std::vector<std::string> printed;
            for (const PrintedPage& page : book.pages) printed.push_back(printed_text(page));
            testing::ScratchFolder scratch;
            EXPECT_TRUE(run_pdf_text_passes(pages_of(printed), scratch.path(), {}).has_value()) << book.name;
        }
}

}  // namespace
}  // namespace converter_core::pdf
