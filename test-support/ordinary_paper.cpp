/*
 * Holds a table of small Markdown cases, merges them all into one five-page OCR reply, and checks
 * the finished book against the same table. A test takes the rows, builds the reply from them, has
 * it converted, and passes the book's text with the same rows to the check. The rows share pages
 * and the check searches the whole book, so they are not independent: a sentence expected once
 * must not occur in another row's text, and a text one row calls absent must not be shown because
 * of another.
 */
#include "ordinary_paper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "canned_ocr.hpp"

namespace quirevane::test_support {

namespace {

const std::string picture_data = std::string("data:image/png;base64,") + pixel_png_base64;

// Compares both the LaTeX and the kind, so a display k^2 and an inline k^2 each need a picture of
// their own class. The class is matched as a prefix, which lets further class names follow it.
bool drawn(const BookText& book, const PaperFormula& formula) {
    const std::string kind = formula.is_block ? "math-display" : "math-inline";
    return std::ranges::any_of(book.pictures, [&](const BookPicture& picture) {
        return picture.alt == formula.latex && picture.css_class.starts_with(kind);
    });
}

// Looks for the LaTeX with its dollars unchanged, for example $$k^2$$ for the display form and
// $k^2$ for the inline one.
bool written_out(const BookText& book, const PaperFormula& formula) {
    const std::string dollars = formula.is_block ? "$$" : "$";
    return book.shown.find(dollars + formula.latex + dollars) != std::string::npos;
}

}  // namespace

std::vector<PaperCase> ordinary_paper_cases() {
    // Repeated at the foot of pages 0, 2, 3 and 4, so it looks much like a running line. It has to
    // stay on all four, while the journal name that opens every page has to go.
    const std::string edge = "We obtain\n\n$$\\int_0^1 f\\,dx = F$$\n\n";
    return {
        {"repeated lines near the page ends that hold or lead into a formula stay",
         {{0, PaperPart::Foot, edge},
          {2, PaperPart::Foot, edge},
          {3, PaperPart::Foot, edge},
          {4, PaperPart::Foot, edge}},
         {},
         {{"We obtain", 4}},
         {{"\\int_0^1 f\\,dx = F", true}},
         {"Journal of Canned Results"}},
        {"only the footnote block at the foot of a page goes",
         {{1, PaperPart::Top,
           "[^7]: A definition at the top of a page.\n\nThe body after a top definition stays.\n\n"},
          {1, PaperPart::Body,
           "[^3] A body line that starts with a marker goes on.\nIt continues on the next line.\n1. A "
           "numbered "
           "step stays.\n2. Another step stays.\n\n"},
          {1, PaperPart::Foot, "[^3]: The real footnote text.\n\n"}},
         {},
         {{"The body after a top definition stays.", 1},
          {"A body line that starts with a marker goes on.", 1},
          {"It continues on the next line.", 1},
          {"A numbered step stays.", 1},
          {"Another step stays.", 1}},
         {},
         {"The real footnote text."}},
        {"only real headings are marked, page-first ones with markup start chapters",
         {{0, PaperPart::Top, "# Introduction\n\n"},
          {2, PaperPart::Top, "## Costs of \\$5 items\n\n"},
          {3, PaperPart::Top, "# <b>Results</b> of the test\n\n"},
          {3, PaperPart::Body,
           "#hashtag sentence stays as written.\n\n#1 best seller stays too.\n\n####### seven signs stay.\n\n"
           "#NoSpace heading stays.\n\n```\n# comment in code\n```\n\n"}},
         {},
         {{"#hashtag sentence stays as written.", 1},
          {"#1 best seller stays too.", 1},
          {"####### seven signs stay.", 1},
          {"#NoSpace heading stays.", 1},
          {"# comment in code", 1}},
         {},
         {"{.unlisted}", "{.chapter-marker", "epub-type="},
         {},
         {"Introduction", "Costs of $5 items", "Results of the test"}},
        {"LaTeX the Markdown reader would change",
         {{1, PaperPart::Body,
           "Spacing $a\\,b$ rows $$x \\\\ y$$ stars $a*b*c$ parens $\\(a+b\\)$ and $p_1 + q_2 _r_$ "
           "end.\n\n"}},
         {},
         {{"Spacing ", 1}, {" end.", 1}},
         {{"x \\\\ y", true},
          {"a\\,b", false},
          {"a*b*c", false},
          {"\\(a+b\\)", false},
          {"p_1 + q_2 _r_", false}}},
        {"LaTeX pairs outside any formula keep their backslashes",
         {{2, PaperPart::Body, "Written out \\(a+b\\) and \\[c+d\\] stay as printed.\n\n"}},
         {},
         {{"Written out \\(a+b\\) and \\[c+d\\] stay as printed.", 1}},
         {},
         {},
         {},
         {}},
        {"the Markdown escapes of the OCR show the character alone",
         {{2, PaperPart::Body,
           "Escaped snake\\_case, 5 \\* 3, \\{x\\}, AT\\&T, 100\\%, issue \\#42, C:\\\\Users and "
           "C:\\Users\\ann. See \\[1\\] and \\[2, 3\\].\n\n\\# not a heading\n\n1\\. not a list\n\n"
           "\\- not an item\n\n\\> not a quotation\n\n"}},
         {},
         {{"Escaped snake_case, 5 * 3, {x}, AT&T, 100%, issue #42, C:\\Users and C:\\Users\\ann. See [1] and "
           "[2, 3].",
           1},
          {"# not a heading", 1},
          {"1. not a list", 1},
          {"- not an item", 1},
          {"> not a quotation", 1}},
         {},
         {"\\_", "\\*", "\\#", "\\&", "\\%"},
         {"<p># not a heading</p>", "<p>1. not a list</p>", "<p>- not an item</p>",
          "<p>&gt; not a quotation</p>"}},
        {"escaped dollars and money open no formula",
         {{2, PaperPart::Body,
           "It costs \\$20 and \\$30 per copy.\n\nThe ticket costs $5 and $10 today.\n\n"}},
         {},
         {{"It costs $20 and $30 per copy.", 1}, {"The ticket costs $5 and $10 today.", 1}},
         {},
         {"<img", "&lt;img"}},
        {"an equation number belongs to the formula it follows",
         {{3, PaperPart::Body,
           "$$a_1 = 1$$ (1)\n\n$$b_1 = 2$$\n\nUnrelated text between formulas.\n\n$$c_1 = 3$$ (2)\n\n"}},
         {},
         {{"Unrelated text between formulas.", 1}},
         {{"a_1 = 1", true}, {"b_1 = 2", true}, {"c_1 = 3", true}},
         {"(1)(2)"},
         {">(1)</div>", ">(2)</div>"}},
        {"the same LaTeX as a display and an inline formula keeps each kind",
         {{4, PaperPart::Body, "$$k^2$$\n\nInline $k^2$ as well.\n\n"}},
         {},
         {{"Inline ", 1}, {" as well.", 1}},
         {{"k^2", true}, {"k^2", false}}},
        {"pictures that cannot be resolved leave their alt text",
         {{0, PaperPart::Body,
           "![A good picture](img-good.png)\n\n![alt of a broken picture](img-bad.png)\n\n"
           "![alt of a missing picture](img-missing.png)\n\n<img src=\"x\" alt=\"alt of a raw picture\">\n\n"
           "![alt of a local path](/etc/hostname)\n\n![alt of a remote "
           "picture](https://example.com/a.png)\n\n"}},
         {{"img-good.png", picture_data}, {"img-bad.png", "data:image/png;base64,@@@@"}},
         {{"alt of a broken picture", 1},
          {"alt of a missing picture", 1},
          {"alt of a raw picture", 1},
          {"alt of a local path", 1},
          {"alt of a remote picture", 1}}},
        {"a formula in a heading keeps its LaTeX in the table of contents",
         {{4, PaperPart::Top, "# Energy $E=mc^2$ law\n\n"}},
         {},
         {},
         {{"E=mc^2", false}},
         {},
         {},
         {"Energy "}},
    };
}

// Walks the pages and, for each, collects the matching parts of all rows in table order. Page 0,
// for instance, becomes the running head, "# Introduction", the picture lines, the "We obtain"
// formula and finally the number 1.
std::string ordinary_paper_reply(const std::vector<PaperCase>& cases) {
    nlohmann::json pages = nlohmann::json::array();
    for (std::size_t page = 0; page < ordinary_paper_pages; ++page) {
        // Indexed by PaperPart::Place, so the enum's order Top, Body, Foot is also the order on
        // the page. A new place needs a larger array and a further term in the concatenation
        // below.
        std::string places[3];
        nlohmann::json images = nlohmann::json::array();
        for (const auto& c : cases) {
            for (const auto& part : c.parts)
                if (part.page == page) places[part.place] += part.markdown;
            // A row's pictures are added once, however many parts it has. The emptiness test must
            // come first, since front() of an empty vector is undefined.
            if (!c.parts.empty() && c.parts.front().page == page)
                for (const auto& [id, data] : c.pictures)
                    images.push_back({{"id", id},
                                      {"top_left_x", 0},
                                      {"top_left_y", 0},
                                      {"bottom_right_x", 10},
                                      {"bottom_right_y", 10},
                                      {"image_base64", data}});
        }
        // The index counts from 0 while the printed page number counts from 1.
        pages.push_back({{"index", page},
                         {"markdown", "Journal of Canned Results\n\n" + places[0] + places[1] + places[2] +
                                          std::to_string(page + 1)},
                         {"images", images}});
    }
    // The doubled braces around "pages" matter: nlohmann/json would read a single pair as a
    // two-element array instead of an object.
    return nlohmann::json{{"success", true}, {"data", {{"pages", pages}}}}.dump();
}

// Uses EXPECT checks throughout, so one run reports every row that fails. The picture count and
// the closing "Energy" check are fixed and do not depend on `cases`, so a table without the
// picture row or the heading row would fail here.
void expect_ordinary_paper_kept(const BookText& book, const std::vector<PaperCase>& cases,
                                FormulaForms forms) {
    std::size_t ocr_pictures = 0;
    // Counts by directory, so formula pictures have to be stored outside OEBPS/images/ for the
    // total to stay at 1.
    for (const auto& [name, bytes] : book.entries)
        if (name.starts_with("OEBPS/images/")) ++ocr_pictures;
    EXPECT_EQ(ocr_pictures, 1U) << "only the picture that decodes is packed";
    for (const std::string never : {"[Formula rendering failed]", "__FORMULA_"})
        EXPECT_EQ(book.shown.find(never), std::string::npos) << never;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count must match exactly, which catches duplicated text as well as lost text: "We
        // obtain" fails at 3 and at 5.
        for (const auto& [sentence, times] : c.sentences)
            EXPECT_EQ(occurrences(book.shown, sentence), times) << sentence << "\n" << book.shown;
        for (const auto& text : c.absent) EXPECT_EQ(book.shown.find(text), std::string::npos) << text;
        for (const auto& text : c.markup) EXPECT_NE(book.markup.find(text), std::string::npos) << text;
        for (const auto& text : c.contents) EXPECT_NE(book.contents.find(text), std::string::npos) << text;
        for (const auto& formula : c.formulas) {
            const bool picture = drawn(book, formula);
            const bool text = written_out(book, formula);
            // Text also demands that no picture of the formula exists, whereas Pictures does not
            // look at the written form at all. PicturesOrText decides formula by formula, so one
            // book may mix the two.
            switch (forms) {
                case FormulaForms::Pictures:
                    EXPECT_TRUE(picture) << formula.latex;
                    break;
                case FormulaForms::Text:
                    EXPECT_TRUE(text && !picture) << formula.latex << "\n" << book.shown;
                    break;
                case FormulaForms::PicturesOrText:
                    EXPECT_TRUE(picture || text) << formula.latex << "\n" << book.shown;
                    break;
            }
        }
    }
    // A formula in a heading reaches the table of contents as its LaTeX, drawn or not.
    const bool energy_drawn = drawn(book, {"E=mc^2", false});
    // The dollars stay in the contents entry only when the formula was left as text.
    const std::string energy = energy_drawn ? "Energy E=mc^2 law" : "Energy $E=mc^2$ law";
    EXPECT_NE(book.contents.find(energy), std::string::npos) << book.contents;
}

}  // namespace quirevane::test_support
