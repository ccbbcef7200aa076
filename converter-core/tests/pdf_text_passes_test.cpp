/*
 * Runs the text passes over small OCR replies written in the tests and compares the Markdown,
 * formulas and pictures they give back. A cut-out formula leaves a placeholder in the Markdown,
 * which the tests either expect as `block` or `inline_` text or turn back into LaTeX before they
 * look at what a reader would see. Two tests go on to build a book from the result and search its
 * contents. A test gives the passes its own scratch folder, so saved files of one run cannot meet
 * those of another.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "book_reader.hpp"
#include "book_text.hpp"
#include "checked_pdf_book.hpp"
#include "conversion_run.hpp"
#include "engine/markdown/markdown_renderer.hpp"
#include "engine/pdf/formulas.hpp"
#include "engine/pdf/text_passes.hpp"
#include "formula_placeholders.hpp"
#include "shown_text.hpp"

namespace converter_core::pdf {
namespace {

using ::testing::HasSubstr;

// The picture as an OCR reply carries it, a data URL. The tests look at the saved file's name and
// presence or at the count of pictures, not at the pixels.
const std::string png_data_url =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
// The opening of the block that a formula's tag is moved into. The expected text adds the number
// itself, so `\tag{1}` ends up as "(1)" after this string.
const std::string numbers_start =
    "\n<div class=\"equation-numbers\" style=\"text-align: center; margin-top: 0.5em;\">";

// Every pass leaves a mark here, and several only give this result in the fixed order: the
// header goes before the join, the hard breaks come before the tag is moved out, the headings
// are found on the cleaned pages, the formulas are cut out last.
TEST(RunPdfTextPasses, AppliesThePassesInTheirOrder) {
    testing::ScratchFolder scratch;
    const std::vector<OcrPageInput> pages = {
        {0, "Journal of Tests\n# Introduction\nWe show that$^{1}$ the <b>energy</b> is\n\n[^1]: A note.", {}},
        {1,
         "Journal of Tests\nconserved:\n$$E=mc^2 \\tag{1}$$\n![fig](img-0.jpeg)",
         {{"img-0.jpeg", png_data_url}}},
        {2, "Journal of Tests\n## Methods\nPrices $5 or $10 apply.", {}},
    };
    PdfTextOptions options;
    // The dump of the joined Markdown lands in debug/mistral_ocr below this folder, where the end
    // of the test looks for it, apart from the pictures in "work".
    options.debug_base = scratch.path();
    options.title = "Order";
    const auto result = run_pdf_text_passes(pages, scratch.path() / "work", options);
    ASSERT_TRUE(result.has_value()) << result.error().detail;
    ASSERT_EQ(result->images.size(), 1U);
    const std::string picture = result->images.at("img-0.jpeg");
    // The map leads from the name in the OCR reply to the name of the saved file. The start of
    // that name is left open, so the expected Markdown below takes it from here.
    EXPECT_TRUE(picture.ends_with("_img_0.png")) << picture;
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "work" / picture));
    // Page one ends in the middle of a sentence once its note is gone, so "is" and "conserved:"
    // are joined with a space; the heading of page three stands after a blank line instead. The
    // two spaces at line ends are the hard breaks. The dollars of "$5 or $10" are prices and must
    // not pair up as a formula.
    EXPECT_EQ(result->markdown,
              "# Introduction {.chapter-marker epub-type=\"chapter\"}\n"
              "We show that the **energy** is conserved:  \n" +
                  block("E=mc^2") + numbers_start + "(1)</div>\n  \n![fig](" + picture +
                  ")\n\n"
                  "## Methods {.chapter-marker epub-type=\"chapter\"}\n"
                  "Prices $5 or $10 apply.");
    // The flag is true for a display formula. The LaTeX comes without its tag, which now stands in
    // the Markdown.
    EXPECT_EQ(result->formulas, (std::vector<ExtractedFormula>{{"E=mc^2", true}}));

    // The joined Markdown was dumped before the clean-up.
    std::vector<std::filesystem::path> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path() / "debug" / "mistral_ocr"))
        dumps.push_back(entry.path());
    // Must stop the test on failure, as the first dump is read next.
    ASSERT_EQ(dumps.size(), 1U);
    // The dump already has the two pages joined by a space, but still holds the `<b>` markup and
    // the tag inside the formula. This pins the moment it is written: after the join and before
    // the later passes.
    EXPECT_THAT(testing::read_text(dumps[0]),
                HasSubstr("the <b>energy</b> is conserved:\n$$E=mc^2 \\tag{1}$$"));
}

TEST(RunPdfTextPasses, AFormulaBrokenAcrossPagesIsOneFormula) {
    testing::ScratchFolder scratch;
    // Neither page holds a closed pair of dollars, so a search page by page would find no formula.
    // Joined with a space, "$$a +" and "b$$" give "a + b".
    const auto result =
        run_pdf_text_passes({{0, "Proof: $$a +", {}}, {1, "b$$ done", {}}}, scratch.path(), {});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->markdown, "Proof: " + block("a + b") + " done");
    EXPECT_EQ(result->formulas, (std::vector<ExtractedFormula>{{"a + b", true}}));
}

TEST(RunPdfTextPasses, ADisplayFormulaBrokenAcrossPagesLeavesTheRunningFootOut) {
    testing::ScratchFolder scratch;
    const std::string foot = "RunningFootLineOfThePress";
    // Three pages are needed for the foot to count as a running line. On the first page it stands
    // right after "a + b =", so if it stayed it would end up inside the formula.
    const auto result = run_pdf_text_passes({{0, "We have\n$$\na + b =\n" + foot, {}},
                                             {1, "c + d\n$$\nas shown.\n" + foot, {}},
                                             {2, "The end.\n" + foot, {}}},
                                            scratch.path(), {});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->formulas, (std::vector<ExtractedFormula>{{"a + b = c + d", true}}));
    EXPECT_EQ(result->markdown, "We have  \n" + block("a + b = c + d") + "  \nas shown.  \nThe end.");
}

// A backslash before ASCII punctuation outside code and formulas is the Markdown escape the OCR
// wrote: the reader sees the character alone, and no heading, list, quotation, emphasis or link
// comes of it. The LaTeX no formula pass takes (a "\(…\)" pair, a "\[…\]" pair around
// mathematics) and a backslash before anything else are shown as written.
TEST(RunPdfTextPasses, MarkdownEscapesShowTheCharacterAndLatexPairsStayAsWritten) {
    struct Case {
        std::string name;
        std::string page;
        // The text a reader sees with the formulas put back as LaTeX, including the line end that
        // follows a block.
        std::string shown;
        // The list does not follow the order of the text: where `$x$` stands before a display
        // formula, the display formula is still listed first.
        std::vector<ExtractedFormula> formulas;
    };
    // The C++ literals double each backslash. In the dollar case the page holds three backslashes
    // before "$5": the first two show one backslash and the third escapes the dollar, so the
    // reader sees "\$5" and no formula begins there. In the same text two backslashes and a space
    // before `$x$` leave that formula alone.
    const std::vector<Case> cases = {
        {"escaped identifiers and signs",
         "snake\\_case and 5 \\* 3 and AT\\&T earn 100\\% on issue \\#42.",
         "snake_case and 5 * 3 and AT&T earn 100% on issue #42.\n",
         {}},
        {"a heading sign at the line start", "\\# not a heading", "# not a heading\n", {}},
        {"a list number and a dash at the line start",
         "1\\. not a list\n\n\\- nor this",
         "1. not a list\n- nor this\n",
         {}},
        {"a quotation sign at the line start", "\\> not a quotation", "> not a quotation\n", {}},
        {"citation numbers",
         "See \\[1\\] and \\[2, 3\\], and \\[4\\](x).",
         "See [1] and [2, 3], and [4](x).\n",
         {}},
        {"escaped markup",
         "\\*no emphasis\\* \\_x\\_ \\<b\\> \\&amp; \\`tick\\`",
         "*no emphasis* _x_ <b> &amp; `tick`\n",
         {}},
        {"an escaped backslash and braces",
         "In C:\\\\Users, A \\\\ B and \\{x\\}.",
         "In C:\\Users, A \\ B and {x}.\n",
         {}},
        {"a backslash before a letter or alone",
         "C:\\Users\\ann and a lone \\ stay.",
         "C:\\Users\\ann and a lone \\ stay.\n",
         {}},
        {"a backslash at the end of a line", "one\\\n\ntwo", "one\\\ntwo\n", {}},
        {"an opening sign without its pair", "An open \\( alone.", "An open ( alone.\n", {}},
        {"LaTeX pairs",
         "Sum \\(a+b\\), \\(x*y*z\\), \\[c+d\\], \\[\\alpha\\] and \\[x^2\\] here.",
         "Sum \\(a+b\\), \\(x*y*z\\), \\[c+d\\], \\[\\alpha\\] and \\[x^2\\] here.\n",
         {}},
        {"mathematics in brackets before parentheses is no link",
         "See \\[c+d\\](x) now.",
         "See \\[c+d\\](x) now.\n",
         {}},
        {"LaTeX pairs over lines",
         "Display\n\\[\na_1 \\\\ b\n\\]\nends.",
         "Display\n\\[\na_1 \\\\ b\n\\]\nends.\n",
         {}},
        {"an escaped dollar shows the dollar",
         "It costs \\$20, \\\\\\$5 or \\\\ $x$.",
         "It costs $20, \\$5 or \\ $x$.\n",
         {{"x", false}}},
        {"a backslash right before a formula",
         "Then \\\\$x$ and $$\\alpha \\\\ \\beta$$",
         "Then \\$x$ and $$\\alpha \\\\ \\beta$$\n",
         {{"\\alpha \\\\ \\beta", true}, {"x", false}}},
        {"code keeps its own backslashes",
         "Code `\\(x\\) \\_y` here.\n\n```\n\\[y\\] \\# z\n```",
         "Code \\(x\\) \\_y here.\n\\[y\\] \\# z\n\n",
         {}},
    };
    // The space or bracket at the end closes the tag name, so `<a href` matches but a longer name
    // that begins with "a" does not. Paragraph and code tags are left out because the cases may
    // produce them.
    const RE2 reader_markup("<(?:h[1-6]|ol|ul|li|blockquote|em|strong|a)[ >]");
    for (const auto& c : cases) {
        testing::ScratchFolder scratch;
        const auto result = run_pdf_text_passes({{0, c.page, {}}}, scratch.path(), {});
        // Ends the whole test on failure, since the result is read below; the checks after it let
        // the remaining cases run.
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(result->formulas, c.formulas) << c.name;
        // Without this step the shown text would hold placeholders where the cases expect LaTeX
        // such as `$x$`.
        const auto restored = restore_unresolved_formulas(result->markdown, result->formulas);
        EXPECT_EQ(testing::shown_text(restored.markdown), c.shown) << c.name << "\n" << result->markdown;
        // The shown text compares characters; the HTML shows whether an escaped sign still opened
        // a heading, list, quotation, emphasis or link.
        const std::string html = render_markdown(restored.markdown, RawHtml::Keep);
        EXPECT_FALSE(RE2::PartialMatch(html, reader_markup)) << c.name << "\n" << html;
    }
    // A placeholder right after an escaped backslash stays whole.
    testing::ScratchFolder scratch;
    const auto placed = run_pdf_text_passes({{0, "Then \\\\$x$", {}}}, scratch.path(), {});
    ASSERT_TRUE(placed.has_value());
    // The formula is not restored here, as the placeholder itself is compared. Both backslashes
    // stay in the Markdown, where together they show one.
    EXPECT_EQ(placed->markdown, "Then \\\\" + inline_("x"));
}

// The escapes in page-first headings: the chapter heading and its entry in the table of contents
// show the characters alone, the LaTeX pair as written.
TEST(RunPdfTextPasses, EscapesInChapterHeadingsShowTheCharacterInTheBook) {
    testing::ConversionRun run(false);
    // The passes and the book builder get the same folder, so pictures named in the Markdown would
    // be found where they were saved.
    const auto work = run.scratch.path() / "work";
    // Each page opens with its heading and so starts a chapter. The escaped "#" and "1." further
    // down must stay plain paragraphs beside these real headings.
    const std::vector<OcrPageInput> pages = {
        {0, "# The snake\\_case \\#1 rule\n\nBody with 5 \\* 3.\n\n\\# not a heading\n\n1\\. not a list", {}},
        {1, "## Sums \\(a+b\\) of AT\\&T \\{x\\}\n\nSee \\[1\\] in C:\\\\Users.", {}},
    };
    const auto result = run_pdf_text_passes(pages, work, {});
    ASSERT_TRUE(result.has_value()) << result.error().detail;
    const auto book = testing::checked_pdf_book(work, result->markdown, "Escapes", run.config);
    ASSERT_TRUE(book.has_value()) << book.error();

    const auto text = quirevane::test_support::read_book_text(*book);
    for (const std::string entry : {"The snake_case #1 rule", "Sums \\(a+b\\) of AT&T {x}"})
        EXPECT_NE(text.contents.find(entry), std::string::npos) << entry << "\n" << text.contents;
    // A count of exactly one catches a line that was lost as well as one that was doubled. It also
    // means the shown text leaves out the table of contents, which repeats both headings.
    for (const std::string shown : {"The snake_case #1 rule", "Body with 5 * 3.", "# not a heading",
                                    "1. not a list", "Sums \\(a+b\\) of AT&T {x}", "See [1] in C:\\Users."})
        EXPECT_EQ(quirevane::test_support::occurrences(text.shown, shown), 1U) << shown << "\n" << text.shown;
    EXPECT_THAT(text.markup, ::testing::Not(HasSubstr("<ol")));
    // The closing tag is matched up to the "h", so a heading of whatever level is caught.
    EXPECT_THAT(text.markup, ::testing::Not(HasSubstr("not a heading</h")));
}

// A running head goes from the top of every page, whatever the page's body opens with: the rest
// of a display or inline formula broken across the page break, or a formula of its own. The
// broken formula comes out whole.
TEST(RunPdfTextPasses, RunningHeadsGoAboveFormulasAtThePageTop) {
    struct Case {
        std::string name;
        std::vector<OcrPageInput> pages;
        std::string markdown;
        std::vector<ExtractedFormula> formulas;
    };
    const std::string head = "ANNALS OF THE GLASS WORKS";
    // The head stands on three pages so that it counts as a running line. In the inline case the
    // second page has three dollars: read alone, it would pair around " closes here, and later ".
    // With the open dollar of the first page there are four, and they pair as "\alpha + \beta = c"
    // and "x^{2}". In the last case the page numbers 3, 4 and 5 under the head differ from page to
    // page and go with it.
    const std::vector<Case> cases = {
        {"a display formula whose next line starts with a command",
         {{0, head + "\nWe have\n$$\n\\alpha + \\beta =", {}},
          {1, head + "\n\\gamma + \\delta\n$$\nas shown.", {}},
          {2, head + "\nThe end.", {}}},
         "We have  \n" + block("\\alpha + \\beta = \\gamma + \\delta") + "  \nas shown.  \nThe end.",
         {{"\\alpha + \\beta = \\gamma + \\delta", true}}},
        {"an inline formula broken across the page break",
         {{0, head + "\nWe know $\\alpha +", {}},
          {1, head + "\n\\beta = c$ closes here, and later $x^{2}$ follows.", {}},
          {2, head + "\nThe end.", {}}},
         "We know " + inline_("\\alpha + \\beta = c") + " closes here, and later " + inline_("x^{2}") +
             " follows.  \nThe end.",
         {{"\\alpha + \\beta = c", false}, {"x^{2}", false}}},
        {"pages whose body opens with a formula",
         {{0, head + "\n\n3\n\n$$y = 1$$\nis one.", {}},
          {1, head + "\n\n4\n\n$x$ is two.", {}},
          {2, head + "\n\n5\n\nThe end.", {}}},
         block("y = 1") + "  \nis one.  \n" + inline_("x") + " is two.  \nThe end.",
         {{"y = 1", true}, {"x", false}}},
    };
    for (const auto& c : cases) {
        testing::ScratchFolder scratch;
        const auto result = run_pdf_text_passes(c.pages, scratch.path(), {});
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(result->markdown, c.markdown) << c.name;
        EXPECT_EQ(result->formulas, c.formulas) << c.name;
    }
}

// Below three pages no running line is removed, so the page's own foot line and its number stay:
// the notes go all the same, and body text below them stays where it stands.
TEST(RunPdfTextPasses, FootnotesOfOneOrTwoPagesStayOutOfTheBook) {
    struct Case {
        std::string name;
        std::vector<OcrPageInput> pages;
        std::string markdown;
    };
    // A note ends at the blank line after it, so "runs on." goes with its note while the paragraph
    // below stays. In the second case the first page keeps its number, and the next page opens
    // with a small letter, so the join gives "1 on here."
    const std::vector<Case> cases = {
        {"one page with its foot line",
         {{0, "Body one.\n\n[^1]: Footnote one.\n\nJournal of Tests", {}}},
         "Body one.\n\nJournal of Tests"},
        {"two pages with foot lines and page numbers",
         {{0, "Body one$^{1}$ goes\n\n[^1]: Footnote one.\n\nJournal of Tests\n\n1", {}},
          {1, "on here.\n\n[^2]: Footnote two\nruns on.\n\n2\n\nJournal of Tests", {}}},
         "Body one goes\n\nJournal of Tests\n\n1 on here.\n\n2\n\nJournal of Tests"},
        {"body text below the notes",
         {{0, "Body one.\n\n[^1]: Footnote one.\n\nThe body goes on below the notes for a while.", {}}},
         "Body one.\n\nThe body goes on below the notes for a while."},
    };
    for (const auto& c : cases) {
        testing::ScratchFolder scratch;
        const auto result = run_pdf_text_passes(c.pages, scratch.path(), {});
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(result->markdown, c.markdown) << c.name;
        // Each note in the cases contains this word, so a note that slips through is named as
        // such, apart from other differences in the Markdown.
        EXPECT_EQ(result->markdown.find("Footnote"), std::string::npos) << c.name;
    }
}

TEST(RunPdfTextPasses, FailsWhenThePicturesCannotBeSaved) {
    testing::ScratchFolder scratch;
    { std::ofstream(scratch.path() / "work") << "x"; }
    // A plain file already has the name of the folder, so the folder cannot be created. The page
    // has no pictures, yet the run still fails: the folder is made whether or not there is
    // something to save.
    const auto result = run_pdf_text_passes({{0, "text", {}}}, scratch.path() / "work", {});
    ASSERT_FALSE(result.has_value());
    // Compares the start alone, because what follows is the path or the system's own message.
    EXPECT_TRUE(
        result.error().detail.starts_with("Failed to save images: File error: Failed to create images dir: "))
        << result.error().detail;
}

// A synthetic OCR reply: a running header, differing page numbers, a chapter heading on every
// fifth page, sentences broken across pages, footnotes, formulas and a picture.
std::vector<OcrPageInput> synthetic_reply(std::size_t page_count) {
    std::vector<OcrPageInput> pages;
    for (std::size_t i = 0; i < page_count; ++i) {
        // Printed numbers count from 1, the page index from 0.
        const std::string n = std::to_string(i + 1);
        std::string markdown = "Synthetic Journal of Examples\n\n";
        // Pages with index 0, 5, 10 and 15 get a heading, so twenty pages give chapters 1 to 4.
        if (i % 5 == 0) markdown += "# Chapter " + std::to_string(i / 5 + 1) + "\n\n";
        // A page brings one inline and one display formula; the raised note number is a footnote
        // mark and not a third. The text starts with a small letter and ends without a full stop,
        // so that it reads on across the page break.
        markdown += "continued text of page " + n + " with energy $E_" + n + " = m c^2$ and a note$^{" + n +
                    "}$.\n\n### Remark " + n + "\n\nThe sum\n$$\\sum_{k=1}^{" + n + "} k \\tag{" + n +
                    "}$$\nholds for <i>every</i> case, and the list goes on";
        // The cast is needed because a braced initializer does not allow narrowing from
        // `std::size_t`.
        OcrPageInput page{static_cast<std::uint32_t>(i), markdown, {}};
        // The third page carries the picture, so a reply of fewer than three pages has none.
        if (i == 2) {
            page.markdown += "\n\n![figure](img-2.jpeg)\n";
            page.images.push_back({"img-2.jpeg", png_data_url});
        }
        // The page line comes below the footnote, so the note stands between the body and the
        // foot.
        page.markdown += "\n\n[^" + n + "]: Footnote " + n + ".\n\nPage " + n;
        pages.push_back(std::move(page));
    }
    return pages;
}

TEST(RunPdfTextPasses, TwentyPagesBecomeAValidBookWithChaptersAtTheHeadings) {
    testing::ConversionRun run(false);
    const auto work = run.scratch.path() / "work";
    const auto result = run_pdf_text_passes(synthetic_reply(20), work, {});
    ASSERT_TRUE(result.has_value()) << result.error().detail;
    EXPECT_EQ(result->images.size(), 1U);
    EXPECT_THAT(result->markdown, ::testing::Not(HasSubstr("Synthetic Journal")));
    EXPECT_THAT(result->markdown, ::testing::Not(HasSubstr("Footnote")));
    // Twenty pages with two formulas each. A higher count would mean that footnote marks were
    // taken for formulas, a lower one that a formula was lost or two were run together.
    EXPECT_EQ(result->formulas.size(), 40U);

    // Nothing was rendered: every placeholder turns back into its LaTeX.
    const auto restored = restore_unresolved_formulas(result->markdown, result->formulas);
    EXPECT_EQ(restored.restored, 40U);
    const auto book = testing::checked_pdf_book(work, restored.markdown, "Synthetic PDF", run.config);
    ASSERT_TRUE(book.has_value()) << book.error();

    std::vector<std::string> chapters;
    for (const auto& [name, text] : testing::book_contents(*book)) {
        // A part of the book counts as a chapter by its epub:type mark, so the navigation and
        // other parts without it are passed over.
        if (!name.ends_with(".xhtml") || text.find("epub:type=\"chapter\"") == std::string::npos) continue;
        chapters.push_back(name);
        EXPECT_THAT(text, HasSubstr("<h1")) << name;
    }
    // The "### Remark" headings on the twenty pages must not open chapters of their own, or the
    // count would be higher.
    EXPECT_EQ(chapters.size(), 4U);
    const auto contents = testing::book_contents(*book);
    // The parts are searched as one text, since the test does not fix which file holds which
    // chapter.
    std::string all;
    for (const auto& [name, text] : contents) all += text;
    for (int k = 1; k <= 4; ++k) EXPECT_THAT(all, HasSubstr("Chapter " + std::to_string(k))) << k;
    // The numbers moved out of the formulas must survive the building of the book, not just the
    // text passes.
    EXPECT_THAT(all, HasSubstr("equation-numbers"));
}

}  // namespace
}  // namespace converter_core::pdf
