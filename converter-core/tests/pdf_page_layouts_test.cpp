// Page layouts as printed documents bring them, generated from their parts: running heads of one
// to three lines, page numbers around them or at the foot, footnotes above, between or below the
// text, the heads written with or without Markdown escapes, and the page break falling inside a
// display or inline formula whatever its second part starts with. What a page holds besides its
// furniture and its notes is the same in every layout, and so is the book made of it.

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "engine/pdf/formulas.hpp"
#include "engine/pdf/preprocessor.hpp"
#include "engine/pdf/text_passes.hpp"
#include "formula_placeholders.hpp"
#include "ocr_test_pages.hpp"
#include "test_files.hpp"

namespace converter_core::pdf {
namespace {

// What the first two pages hold around their break: the blocks of the first page (its last one
// runs up to the break) and of the second (its first one goes on from it), and the Markdown and
// formulas of the five-page book.
struct BreakCase {
    // Names must differ from case to case: the test collects them in a set and compares its size
    // with the number of cases.
    std::string name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::string markdown;
    std::vector<ExtractedFormula> formulas;
};

// Pages 2 to 4 end in a full stop, so a line break and not a space follows them, written as
// Markdown's two trailing spaces and a newline. The string therefore begins with that break, ready
// to be appended to the text of page 2.
const std::string rest_of_book =
    "  \nText of page 3 stands here.  \nText of page 4 stands here.  \nText of page 5 stands here.";

// The opening $$ stands on the first page and the closing one on the second, so neither page holds
// a complete formula. The expected LaTeX has the halves joined by one space. An empty second half
// adds no line, so the next page then starts directly with the closing $$.
BreakCase display_split(std::string name, std::string first, std::string second, std::string latex) {
    return {std::move(name),
            {"We have\n$$\n" + first},
            {second + (second.empty() ? "" : "\n") + "$$\nas shown."},
            "Text of page 1 stands here.\n\nWe have  \n" + block(latex) +
                "  \nas shown.\n\nText of page 2 stands here." + rest_of_book,
            {{latex, true}}};
}

// The later $x^{2}$ guards the pairing of the dollar signs: if the closing sign on the second page
// were taken for an opening one, the text between would turn into a formula and x^{2} would be
// lost.
BreakCase inline_split(std::string name, std::string first, std::string second, std::string latex) {
    return {std::move(name),
            {"We know $" + first},
            {second + "$ closes here, and later $x^{2}$ follows."},
            "Text of page 1 stands here.\n\nWe know " + inline_(latex) + " closes here, and later " +
                inline_("x^{2}") + " follows.\n\nText of page 2 stands here." + rest_of_book,
            {{latex, false}, {"x^{2}", false}}};
}

// The plain sentence has to stay first, because layouts() uses the front case for one-page books,
// where nothing is split. The number of cases also sets how often the decoy changes there.
std::vector<BreakCase> break_cases() {
    return {
        {"a sentence",
         {"The sentence of page one goes"},
         {"on to the next page."},
         "Text of page 1 stands here.\n\nThe sentence of page one goes on to the next page.\n\nText of page "
         "2 stands here." +
             rest_of_book,
         {}},
        display_split("display, second part starts with a command", "\\alpha + \\beta =", "\\gamma + \\delta",
                      "\\alpha + \\beta = \\gamma + \\delta"),
        display_split("display, second part is its closing sign", "\\alpha + \\beta = \\gamma", "",
                      "\\alpha + \\beta = \\gamma"),
        display_split("display, second part starts with an alignment sign", "\\begin{aligned} a &= b \\\\",
                      "&= c \\end{aligned}", "\\begin{aligned} a &= b \\\\ &= c \\end{aligned}"),
        display_split("display, second part starts with a closing brace", "\\frac{\\alpha}{\\beta",
                      "} = \\gamma", "\\frac{\\alpha}{\\beta } = \\gamma"),
        display_split("display, second part starts with a digit", "\\alpha + \\beta =", "2 \\gamma",
                      "\\alpha + \\beta = 2 \\gamma"),
        display_split("display, second part starts with a letter", "\\alpha + \\beta =", "c + d",
                      "\\alpha + \\beta = c + d"),
        inline_split("inline, second part starts with a command", "\\alpha +", "\\beta = c",
                     "\\alpha + \\beta = c"),
        inline_split("inline, second part is its closing sign", "\\alpha + \\beta", "", "\\alpha + \\beta"),
        inline_split("inline, second part starts with an alignment sign", "\\alpha +", "& \\beta",
                     "\\alpha + & \\beta"),
        inline_split("inline, second part starts with a closing brace", "\\frac{\\alpha}{\\beta", "} = c",
                     "\\frac{\\alpha}{\\beta } = c"),
        inline_split("inline, second part starts with a digit", "\\alpha +", "2 \\beta",
                     "\\alpha + 2 \\beta"),
        inline_split("inline, second part starts with a letter", "\\alpha +", "c = d", "\\alpha + c = d"),
    };
}

// The values of these enums index the name tables in describe(), and layouts() casts row numbers
// to Escapes and Decoy. A new or moved enumerator needs the tables and the divisors changed with
// it.
enum class NumberAt { None, Above, Between, Under, Foot };
enum class Notes { None, Above, Between, Below };
enum class Escapes { None, Every, Some };
// Body lines repeated across the pages that no running-line rule takes for running lines.
enum class Decoy { None, TooFewPages, EndsInAColon, RunsOnIntoAFormula, HoldsAFormula };

// The split pointer refers to an element of the vector given to layouts(), so that vector must
// outlive the rows and must not be resized while they are in use.
struct Layout {
    std::size_t pages;
    std::size_t head_lines;
    NumberAt number;
    Notes notes;
    Escapes escapes;
    std::string furniture_break;  // between the lines of the head and the page number
    Decoy decoy;
    const BreakCase* split;
};

// Names every property that varies between rows, so that a failure among the many generated
// layouts can be traced to its combination.
std::string describe(const Layout& layout) {
    static const std::array<const char*, 5> numbers = {"no page number", "number above", "number between",
                                                       "number under", "number at the foot"};
    static const std::array<const char*, 4> notes = {"no notes", "notes above", "notes between",
                                                     "notes below"};
    static const std::array<const char*, 3> escapes = {"plain head", "escaped head",
                                                       "head escaped on some pages"};
    static const std::array<const char*, 5> decoys = {
        "", ", a line on two pages", ", a line ending in a colon", ", a line running on into a formula",
        ", a line with a formula"};
    return std::to_string(layout.pages) + " pages, " + std::to_string(layout.head_lines) + "-line head, " +
           numbers[static_cast<std::size_t>(layout.number)] + ", " +
           notes[static_cast<std::size_t>(layout.notes)] + ", " +
           escapes[static_cast<std::size_t>(layout.escapes)] +
           (layout.furniture_break == "\n" ? ", tight" : ", spaced") +
           decoys[static_cast<std::size_t>(layout.decoy)] + ", " + layout.split->name;
}

std::vector<std::string> head_of(const Layout& layout, std::size_t page) {
    // Pages count from zero here, so Some escapes the first, third and fifth printed pages. The
    // same head then appears in two spellings within one book and must still be recognised as one
    // running head.
    const bool escaped =
        layout.escapes == Escapes::Every || (layout.escapes == Escapes::Some && page % 2 == 0);
    const std::string names = escaped ? "SMITH \\& JONES ON GLASS" : "SMITH & JONES ON GLASS";
    std::vector<std::vector<std::string>> heads = {
        {names},
        {"JOURNAL OF APPLIED GLASS STUDIES", names},
        {"JOURNAL OF APPLIED GLASS STUDIES", names, "VOLUME 12 ISSUE 3"}};
    // Valid for one to three head lines only; zero would wrap around and index far outside the
    // list.
    return heads[layout.head_lines - 1];
}

// A page's text blocks without its furniture: with or without its note and marker.
std::vector<std::string> body_of(const Layout& layout, std::size_t page, bool with_notes) {
    const std::string n = std::to_string(page + 1);
    // The marker in the sentence and the note itself depend on this one flag, so they appear
    // together or not at all.
    const bool noted = with_notes && layout.notes != Notes::None;
    std::vector<std::string> blocks;
    // A decoy goes in first and so stands right below the running head unless a note is put above
    // it, where it is most easily mistaken for furniture.
    switch (layout.decoy) {
        case Decoy::None:
            break;
        case Decoy::TooFewPages:
            // Zero-based positions 2 and 3 are the third and fourth pages, so the line is repeated
            // on just two of five pages.
            if (page == 2 || page == 3) blocks.push_back("SPECIAL ISSUE ON GLASS");
            break;
        case Decoy::EndsInAColon:
            blocks.push_back("The results are:");
            break;
        case Decoy::RunsOnIntoAFormula:
            blocks.push_back("We obtain\n\n$$y = 1$$");
            break;
        case Decoy::HoldsAFormula:
            blocks.push_back("Let $n$ be given");
            break;
    }
    const std::string lead = "Text of page " + n + (noted ? "[^" + n + "]" : "") + " stands here.";
    // The first page ends with the first half of the split and the second page opens with the
    // other half, so the two halves meet at the page break. Their order around the lead sentence
    // is therefore reversed between the pages.
    if (page == 0) {
        blocks.push_back(lead);
        // A one-page book has no second page to close a formula, so it gets no half of one.
        if (layout.pages > 1)
            blocks.insert(blocks.end(), layout.split->before.begin(), layout.split->before.end());
    } else if (page == 1) {
        blocks.insert(blocks.end(), layout.split->after.begin(), layout.split->after.end());
        blocks.push_back(lead);
    } else {
        blocks.push_back(lead);
    }
    if (!noted) return blocks;
    // The second line of the note carries no label of its own, so the clean-up has to recognise it
    // as belonging to the note.
    const std::string note = "[^" + n + "]: The note of page " + n + "\nruns on to a second line.";
    if (layout.notes == Notes::Above) blocks.insert(blocks.begin(), note);
    // The lead sentence or a split half is always there, so position 1 exists. On a page with a
    // single block this puts the note at the end, the same place as Below.
    if (layout.notes == Notes::Between) blocks.insert(blocks.begin() + 1, note);
    // On the first page the note lands after the unfinished half, and with Above the second page's
    // note lands before the other half. Either way a note lies between two parts that must be
    // joined.
    if (layout.notes == Notes::Below) blocks.push_back(note);
    return blocks;
}

// The page as printed, or as the clean-up must leave it: without its furniture when there are
// enough pages to find it, without its note either way.
std::string page_text(const Layout& layout, std::size_t page, bool printed) {
    // Printed numbers start at 11 on the first page, so they never equal the page's position in
    // the book.
    const std::string number = std::to_string(page + 11);
    std::vector<std::string> top = head_of(layout, page);
    if (layout.number == NumberAt::Above) top.insert(top.begin(), number);
    if (layout.number == NumberAt::Between) top.insert(top.begin() + 1, number);
    if (layout.number == NumberAt::Under) top.push_back(number);
    // The printed flag doubles as the wish for notes: the expected text has neither the notes nor
    // their markers, however short the book is.
    const std::string body = joined(body_of(layout, page, printed), "\n\n");
    // Three pages are the least on which furniture is taken away. Books of one or two pages keep
    // head and number exactly as printed, escapes included, and lose only their notes.
    if (!printed && layout.pages >= 3) return body;
    return joined(top, layout.furniture_break) + "\n\n" + body +
           (layout.number == NumberAt::Foot ? "\n\n" + number : "");
}

std::vector<Layout> layouts(const std::vector<BreakCase>& splits) {
    std::vector<Layout> all;
    std::size_t row = 0;
    for (const std::size_t pages : {1, 2, 5})
        for (std::size_t head_lines = 1; head_lines <= 3; ++head_lines)
            for (const NumberAt number :
                 {NumberAt::None, NumberAt::Above, NumberAt::Between, NumberAt::Under, NumberAt::Foot})
                for (const Notes notes : {Notes::None, Notes::Above, Notes::Between, Notes::Below})
                    for (const BreakCase& split : splits) {
                        // With a single head line there is nothing to stand between, and the
                        // number would land where Under puts it.
                        if (number == NumberAt::Between && head_lines == 1) continue;
                        // Comparing addresses works because split is a reference into the vector.
                        // The other cases would only repeat the same page, as a one-page book
                        // contains no split.
                        if (pages == 1 && &split != &splits.front()) continue;
                        // The escapes, the spacing and the decoys go round with the rows.
                        const auto escapes = static_cast<Escapes>(row % 3);
                        // Spacing changes every three rows while the escapes change every row, so
                        // all six pairs come up in six rows. Row 4, for example, gives Every and a
                        // single newline.
                        const std::string furniture_break = row / 3 % 2 == 0 ? "\n\n" : "\n";
                        // The decoy stays the same for as many rows as there are splits, then
                        // moves on. With 13 splits, row 793 gives 793 / 13 = 61 and 61 % 5 = 1,
                        // which is TooFewPages. Shorter books get none, since that decoy needs a
                        // third and a fourth page.
                        const auto decoy =
                            pages == 5 ? static_cast<Decoy>(row / splits.size() % 5) : Decoy::None;
                        all.push_back(
                            {pages, head_lines, number, notes, escapes, furniture_break, decoy, &split});
                        // Skipped combinations do not reach this line, so the rotation has no
                        // gaps.
                        ++row;
                    }
    return all;
}

TEST(PdfPageLayouts, FurnitureAndNotesGoAndTheTextAndItsFormulasStayWhole) {
    const std::vector<BreakCase> splits = break_cases();
    const std::vector<Layout> rows = layouts(splits);
    std::set<std::string> books;  // the breaks checked through every pass
    for (const Layout& layout : rows) {
        SCOPED_TRACE(describe(layout));
        std::vector<OcrPageInput> printed;
        std::vector<std::string> expected;
        for (std::size_t page = 0; page < layout.pages; ++page) {
            printed.push_back({static_cast<std::uint32_t>(page), page_text(layout, page, true), {}});
            expected.push_back(page_text(layout, page, false));
        }
        const std::vector<OcrPageInput> cleaned = preprocess_ocr_pages(printed);
        // Stops here if a page was lost or added, because the loop below indexes both lists by
        // page.
        ASSERT_EQ(cleaned.size(), expected.size());
        for (std::size_t page = 0; page < layout.pages; ++page)
            EXPECT_EQ(cleaned[page].markdown, expected[page]) << "page " << page + 1 << " as printed:\n"
                                                              << printed[page].markdown;
        // The expected Markdown of a split is written for five pages and contains no decoy line. A
        // decoy would also stand between the two halves on the second page, so such rows are
        // checked for the clean-up alone.
        if (layout.pages != 5 || layout.decoy != Decoy::None) continue;
        testing::ScratchFolder scratch;
        // The passes get the pages as printed, not the cleaned ones, so this covers the clean-up
        // together with the joining and the formula extraction.
        const auto book = run_pdf_text_passes(printed, scratch.path(), {});
        ASSERT_TRUE(book.has_value());
        EXPECT_EQ(book->markdown, layout.split->markdown);
        EXPECT_EQ(book->formulas, layout.split->formulas);
        books.insert(layout.split->name);
    }
    // The decoys rotate by row number, so a change to the loops could leave a split without any
    // five-page row free of decoys. This check fails then, instead of letting that split go
    // untested through the full passes.
    EXPECT_EQ(books.size(), splits.size());
}

}  // namespace
}  // namespace converter_core::pdf
