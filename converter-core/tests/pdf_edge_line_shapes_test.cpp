// Printed furniture of the shapes books bring it in: heads of two to four lines over a page break
// that falls inside a formula on every page, page numbers written as digits, between dashes, as
// "Page N of M" or in small roman numerals, heads written with other escapes or spacing, heads
// that alternate between even and odd pages; and footnote definitions beside text that only
// looks like them (in code, in a quote, a note without a number). Each row states what every page
// holds once the furniture and the notes are gone, and what stays.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/pdf/preprocessor.hpp"
#include "engine/pdf/text_passes.hpp"
#include "formula_placeholders.hpp"
#include "formula_splits.hpp"
#include "ocr_test_pages.hpp"
#include "test_files.hpp"

namespace converter_core::pdf {
namespace {

enum class At { Above, Under, Foot };

struct Furniture {
    std::size_t head_lines;
    std::string (*number)(std::size_t page);  // the printed page number of a page counted from 0
    At at;
};

const std::vector<std::string> head_lines = {"JOURNAL OF APPLIED GLASS STUDIES", "SMITH AND JONES ON GLASS",
                                             "VOLUME 12 ISSUE 3", "PROCEEDINGS OF THE GLASS SOCIETY"};

const std::vector<std::string (*)(std::size_t)>& number_forms() {
    static const std::vector<std::string (*)(std::size_t)> forms = {
        [](std::size_t page) { return std::to_string(page + 11); },
        [](std::size_t page) { return "- " + std::to_string(page + 11) + " -"; },
        [](std::size_t page) { return "\u2014 " + std::to_string(page + 11) + " \u2014"; },
        [](std::size_t page) { return "Page " + std::to_string(page + 11); },
        [](std::size_t page) { return "Page " + std::to_string(page + 11) + " of 40"; },
        [](std::size_t page) {
            static const std::vector<std::string> roman = {"xi",   "xii",   "xiii", "xiv", "xv",  "xvi",
                                                           "xvii", "xviii", "xix",  "xx",  "xxi", "xxii"};
            return roman[page];
        },
    };
    return forms;
}

// Page k of n: the rest of the formula broken at the break above it, its own sentence, and the
// start of the formula broken at the break below it.
std::string body_of(const Split& split, std::size_t page, std::size_t pages) {
    const std::string k = std::to_string(page);
    std::vector<std::string> blocks;
    if (page > 0) blocks.push_back(split.after(std::to_string(page - 1)));
    blocks.push_back("Text of page " + std::to_string(page + 1) + " stands here.");
    if (page + 1 < pages) blocks.push_back(split.before(k));
    return joined(blocks, "\n\n");
}

std::string printed_page(const Furniture& furniture, const Split& split, std::size_t page,
                         std::size_t pages) {
    std::vector<std::string> top(head_lines.begin(), head_lines.begin() + furniture.head_lines);
    const std::string number = furniture.number(page);
    if (furniture.at == At::Above) top.insert(top.begin(), number);
    if (furniture.at == At::Under) top.push_back(number);
    return joined(top, "\n") + "\n\n" + body_of(split, page, pages) +
           (furniture.at == At::Foot ? "\n\n" + number : "");
}

// A head of any number of lines goes from every page, with the page number among its lines,
// also where every page break falls inside a formula and each page's body opens with the rest of
// one; the formulas come out whole.
TEST(PdfEdgeLineShapes, HeadsOfSeveralLinesGoWhenEveryBreakFallsInsideAFormula) {
    std::size_t rows = 0;
    for (const std::size_t pages : {3, 4, 6, 12})
        for (std::size_t lines = 2; lines <= 4; ++lines)
            for (std::size_t form = 0; form < number_forms().size(); ++form)
                for (const At at : {At::Above, At::Under, At::Foot})
                    for (const Split& split : splits()) {
                        const Furniture furniture{lines, number_forms()[form], at};
                        SCOPED_TRACE(std::to_string(pages) + " pages, " + std::to_string(lines) +
                                     "-line head, number " + furniture.number(0) + " at " +
                                     std::to_string(static_cast<int>(at)) + ", " + split.name);
                        std::vector<std::string> printed;
                        std::vector<std::string> bodies;
                        for (std::size_t page = 0; page < pages; ++page) {
                            printed.push_back(printed_page(furniture, split, page, pages));
                            bodies.push_back(body_of(split, page, pages));
                        }
                        ASSERT_EQ(texts_of(preprocess_ocr_pages(pages_of(printed))), bodies);
                        ++rows;
                        if (form != 0 || at != At::Above) continue;
                        // Through every pass: the book of the printed pages is the book of the
                        // bodies alone, each formula whole.
                        testing::ScratchFolder scratch;
                        const auto book = run_pdf_text_passes(pages_of(printed), scratch.path() / "a", {});
                        const auto bare = run_pdf_text_passes(pages_of(bodies), scratch.path() / "b", {});
                        ASSERT_TRUE(book.has_value() && bare.has_value());
                        EXPECT_EQ(book->markdown, bare->markdown);
                        std::vector<ExtractedFormula> formulas;
                        for (std::size_t k = 0; split.latex && k + 1 < pages; ++k)
                            formulas.push_back({split.latex(std::to_string(k)), split.block});
                        EXPECT_EQ(book->formulas, formulas);
                        for (const auto& line : head_lines)
                            EXPECT_EQ(book->markdown.find(line), std::string::npos) << book->markdown;
                    }
    EXPECT_EQ(rows, 4U * 3U * number_forms().size() * 3U * splits().size());
}

struct BookCase {
    std::string name;
    std::vector<std::string> printed;
    std::vector<std::string> cleaned;
};

// Every page's own text, different on each page.
std::string text_of_page(std::size_t page) {
    return "The text of page " + std::to_string(page + 1) + " stands here.";
}

// The book of pages that begin with the given lines above their own text, and of what each of
// those pages keeps of its lines.
BookCase book_of(std::string name, const std::vector<std::string>& printed_tops,
                 const std::vector<std::string>& kept_tops) {
    BookCase book{std::move(name), {}, {}};
    for (std::size_t page = 0; page < printed_tops.size(); ++page) {
        book.printed.push_back(printed_tops[page] + "\n\n" + text_of_page(page));
        book.cleaned.push_back((kept_tops[page].empty() ? "" : kept_tops[page] + "\n\n") +
                               text_of_page(page));
    }
    return book;
}

TEST(PdfEdgeLineShapes, RunningLinesAreComparedAsShown) {
    const std::vector<BookCase> cases = {
        book_of("spacing differs",
                {"SMITH & JONES ON GLASS", "SMITH  &  JONES ON\tGLASS", "SMITH & JONES  ON GLASS"},
                {"", "", ""}),
        book_of("escapes differ",
                {"SMITH \\& JONES \\- GLASS\\!", "SMITH & JONES - GLASS!", "SMITH & JONES \\- GLASS!"},
                {"", "", ""}),
        book_of("a head in another case on one page is another line",
                {"SMITH & JONES", "Smith & Jones", "SMITH & JONES", "SMITH & JONES"},
                {"", "Smith & Jones", "", ""}),
        book_of("heads alternating between odd and even pages",
                {"JOURNAL OF GLASS", "SMITH & JONES", "JOURNAL OF GLASS", "SMITH & JONES", "JOURNAL OF GLASS",
                 "SMITH & JONES"},
                {"", "", "", "", "", ""}),
        book_of("heads alternating over four pages stand on two pages each, which tells nothing",
                {"JOURNAL OF GLASS", "SMITH & JONES", "JOURNAL OF GLASS", "SMITH & JONES"},
                {"JOURNAL OF GLASS", "SMITH & JONES", "JOURNAL OF GLASS", "SMITH & JONES"}),
        book_of(
            "the head's words once in the body, far from the edges",
            {"JOURNAL OF GLASS\n\nOne.\n\nTwo.\n\nThree.\n\nFour.\n\nJOURNAL OF GLASS\n\nFive.\n\nSix.\n\n"
             "Seven.\n\nEight.",
             "JOURNAL OF GLASS", "JOURNAL OF GLASS"},
            {"One.\n\nTwo.\n\nThree.\n\nFour.\n\nJOURNAL OF GLASS\n\nFive.\n\nSix.\n\nSeven.\n\nEight.", "",
             ""}),
        book_of("a head holding a formula stays",
                {"ON $\\alpha$ GLASS", "ON $\\alpha$ GLASS", "ON $\\alpha$ GLASS"},
                {"ON $\\alpha$ GLASS", "ON $\\alpha$ GLASS", "ON $\\alpha$ GLASS"}),
        book_of("one page tells no running line", {"JOURNAL OF GLASS\n\nxii"}, {"JOURNAL OF GLASS\n\nxii"}),
        book_of("two pages tell no running line", {"JOURNAL OF GLASS\n\nxii", "JOURNAL OF GLASS\n\nxiii"},
                {"JOURNAL OF GLASS\n\nxii", "JOURNAL OF GLASS\n\nxiii"}),
        book_of("roman page numbers that run with the pages go without a running line",
                {"xii", "xiii", "xiv"}, {"", "", ""}),
        book_of("a word of roman letters or a single letter is no page number",
                {"JOURNAL OF GLASS\nmild", "JOURNAL OF GLASS\nv", "JOURNAL OF GLASS\ncivil"},
                {"mild", "v", "civil"}),
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts_of(preprocess_ocr_pages(pages_of(c.printed))), c.cleaned) << c.name;
}

struct PageCase {
    std::string name;
    std::string printed;
    std::string cleaned;
};

// Only footnote definitions go, with their lines up to the next blank line; what only looks like
// one stays where it stands.
TEST(PdfEdgeLineShapes, OnlyFootnoteDefinitionsGo) {
    const std::vector<PageCase> cases = {
        {"continuation lines indented or not",
         "Body[^1] text.\n\n[^1]: The note\n    goes on indented\n  and on\nand on plainly\n\nBody below.",
         "Body text.\n\nBody below."},
        {"several definitions in a row, then the body",
         "Body[^1][^2][^3].\n\n[^1]: one\n[^2]: two\ngoing on\n[^3]: three\n\nBody below.",
         "Body.\n\nBody below."},
        {"definitions at the page top, body after a blank line",
         "[^4]: four\n[^5]: five\n\nKEEP-THIS text of the page.", "KEEP-THIS text of the page."},
        {"a definition in a fenced code block", "Code:\n\n```\n[^1]: not a note\nx = 1\n```\n\nAfter.",
         "Code:\n\n```\n[^1]: not a note\nx = 1\n```\n\nAfter."},
        {"a definition in a tilde fence, a real one below",
         "Code:\n\n~~~\n[^2]: not a note\n~~~\n\n[^3]: a note\n\nAfter.",
         "Code:\n\n~~~\n[^2]: not a note\n~~~\n\nAfter."},
        {"markers in code stay", "Text[^1] and `x[^2]`.\n\n```\ny[^3] = 1\n```",
         "Text and `x[^2]`.\n\n```\ny[^3] = 1\n```"},
        {"a definition ends where code begins", "Body.\n\n[^1]: note\n```\ncode\n```\n\nAfter.",
         "Body.\n```\ncode\n```\n\nAfter."},
        {"a definition in a quote", "> [^1]: quoted\n> on\n\nAfter.", "> : quoted\n> on\n\nAfter."},
        {"a definition in a list item", "- [^1]: listed\n- more\n\nAfter.", "- : listed\n- more\n\nAfter."},
        {"a note without a number", "Body.\n\n[^note]: named\n\nAfter.", "Body.\n\n[^note]: named\n\nAfter."},
        {"a marker without a colon", "[^7] begins a line\nof body\n\nAfter.",
         "begins a line\nof body\n\nAfter."},
        {"a rule and blank lines set the notes off", "Body.\n\n___\n\n[^1]: note\n\nAfter.",
         "Body.\n\nAfter."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preprocess_ocr_pages({{0, c.printed, {}}})[0].markdown, c.cleaned) << c.name;
}

}  // namespace
}  // namespace converter_core::pdf
