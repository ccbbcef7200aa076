#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "book_reader.hpp"
#include "conversion_run.hpp"
#include "engine/ebook_processor.hpp"
#include "engine/pdf/formulas.hpp"
#include "engine/pdf/text_passes.hpp"
#include "epub_check.hpp"
#include "shown_text.hpp"

namespace converter_core::pdf {
namespace {

using ::testing::HasSubstr;

const std::string png_data_url =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
const std::string numbers_start =
    "\n<div class=\"equation-numbers\" style=\"text-align: center; margin-top: 0.5em;\">";

std::string block(std::string_view latex) {
    return "__FORMULA_BLOCK_" + formula_hash(latex) + "__";
}
std::string inline_(std::string_view latex) {
    return "__FORMULA_INLINE_" + formula_hash(latex) + "__";
}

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
    options.debug_base = scratch.path();
    options.title = "Order";
    const auto result = run_pdf_text_passes(pages, scratch.path() / "work", options);
    ASSERT_TRUE(result.has_value()) << result.error().detail;
    ASSERT_EQ(result->images.size(), 1U);
    const std::string picture = result->images.at("img-0.jpeg");
    EXPECT_TRUE(picture.ends_with("_img_0.png")) << picture;
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "work" / picture));
    EXPECT_EQ(result->markdown,
              "# Introduction {.chapter-marker epub-type=\"chapter\"}\n"
              "We show that the **energy** is conserved:  \n" +
                  block("E=mc^2") + numbers_start + "(1)</div>\n  \n![fig](" + picture +
                  ")\n\n"
                  "## Methods {.chapter-marker epub-type=\"chapter\"}\n"
                  "Prices $5 or $10 apply.");
    EXPECT_EQ(result->formulas, (std::vector<ExtractedFormula>{{"E=mc^2", true}}));

    // The joined Markdown was dumped before the clean-up.
    std::vector<std::filesystem::path> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path() / "debug" / "mistral_ocr"))
        dumps.push_back(entry.path());
    ASSERT_EQ(dumps.size(), 1U);
    EXPECT_THAT(testing::read_text(dumps[0]),
                HasSubstr("the <b>energy</b> is conserved:\n$$E=mc^2 \\tag{1}$$"));
}

TEST(RunPdfTextPasses, AFormulaBrokenAcrossPagesIsOneFormula) {
    testing::ScratchFolder scratch;
    const auto result =
        run_pdf_text_passes({{0, "Proof: $$a +", {}}, {1, "b$$ done", {}}}, scratch.path(), {});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->markdown, "Proof: " + block("a + b") + " done");
    EXPECT_EQ(result->formulas, (std::vector<ExtractedFormula>{{"a + b", true}}));
}

TEST(RunPdfTextPasses, ADisplayFormulaBrokenAcrossPagesLeavesTheRunningFootOut) {
    testing::ScratchFolder scratch;
    const std::string foot = "RunningFootLineOfThePress";
    const auto result = run_pdf_text_passes({{0, "We have\n$$\na + b =\n" + foot, {}},
                                             {1, "c + d\n$$\nas shown.\n" + foot, {}},
                                             {2, "The end.\n" + foot, {}}},
                                            scratch.path(), {});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->formulas, (std::vector<ExtractedFormula>{{"a + b = c + d", true}}));
    EXPECT_EQ(result->markdown, "We have  \n" + block("a + b = c + d") + "  \nas shown.  \nThe end.");
}

// Text that no formula pass takes reaches the reader with its backslashes, byte for byte, and
// the formulas beside it are taken as before.
TEST(RunPdfTextPasses, BackslashesOutsideFormulasAreShownAsWritten) {
    struct Case {
        std::string name;
        std::string page;
        std::string shown;
        std::vector<ExtractedFormula> formulas;
    };
    const std::vector<Case> cases = {
        {"LaTeX delimiters", "Sum \\(a+b\\) and \\[c+d\\] here.", "Sum \\(a+b\\) and \\[c+d\\] here.\n", {}},
        {"brackets before parentheses are no link", "See \\[c+d\\](x) now.", "See \\[c+d\\](x) now.\n", {}},
        {"escaped markup stays plain",
         "\\*no emphasis\\* \\_x\\_ \\<b\\> \\&amp; \\`tick\\`",
         "\\*no emphasis\\* \\_x\\_ \\<b\\> \\&amp; \\`tick\\`\n",
         {}},
        {"a heading sign at the line start", "\\# not a heading", "\\# not a heading\n", {}},
        {"doubled backslashes and braces", "A \\\\ B and \\{x\\}.", "A \\\\ B and \\{x\\}.\n", {}},
        {"a backslash at the end of a line", "one\\\n\ntwo", "one\\\ntwo\n", {}},
        {"an escaped dollar shows the dollar",
         "It costs \\$20, \\\\\\$5 or \\\\ $x$.",
         "It costs $20, \\\\$5 or \\\\ $x$.\n",
         {{"x", false}}},
        {"a backslash right before a formula",
         "Then \\\\$x$ and $$\\alpha \\\\ \\beta$$",
         "Then \\\\$x$ and $$\\alpha \\\\ \\beta$$\n",
         {{"\\alpha \\\\ \\beta", true}, {"x", false}}},
        {"code keeps its own backslashes",
         "Code `\\(x\\)` here.\n\n```\n\\[y\\]\n```",
         "Code \\(x\\) here.\n\\[y\\]\n\n",
         {}},
    };
    for (const auto& c : cases) {
        testing::ScratchFolder scratch;
        const auto result = run_pdf_text_passes({{0, c.page, {}}}, scratch.path(), {});
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(result->formulas, c.formulas) << c.name;
        const auto restored = restore_unresolved_formulas(result->markdown, result->formulas);
        EXPECT_EQ(testing::shown_text(restored.markdown), c.shown) << c.name << "\n" << result->markdown;
    }
    // A placeholder right after a backslash stays whole, its underscores unescaped.
    testing::ScratchFolder scratch;
    const auto placed = run_pdf_text_passes({{0, "Then \\\\$x$", {}}}, scratch.path(), {});
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->markdown, "Then \\\\\\\\" + inline_("x"));
}

TEST(RunPdfTextPasses, FailsWhenThePicturesCannotBeSaved) {
    testing::ScratchFolder scratch;
    { std::ofstream(scratch.path() / "work") << "x"; }
    const auto result = run_pdf_text_passes({{0, "text", {}}}, scratch.path() / "work", {});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(
        result.error().detail.starts_with("Failed to save images: File error: Failed to create images dir: "))
        << result.error().detail;
}

// A synthetic OCR reply: a running header, differing page numbers, a chapter heading on every
// fifth page, sentences broken across pages, footnotes, formulas and a picture.
std::vector<OcrPageInput> synthetic_reply(std::size_t page_count) {
    std::vector<OcrPageInput> pages;
    for (std::size_t i = 0; i < page_count; ++i) {
        const std::string n = std::to_string(i + 1);
        std::string markdown = "Synthetic Journal of Examples\n\n";
        if (i % 5 == 0) markdown += "# Chapter " + std::to_string(i / 5 + 1) + "\n\n";
        markdown += "continued text of page " + n + " with energy $E_" + n + " = m c^2$ and a note$^{" + n +
                    "}$.\n\n### Remark " + n + "\n\nThe sum\n$$\\sum_{k=1}^{" + n + "} k \\tag{" + n +
                    "}$$\nholds for <i>every</i> case, and the list goes on";
        OcrPageInput page{static_cast<std::uint32_t>(i), markdown, {}};
        if (i == 2) {
            page.markdown += "\n\n![figure](img-2.jpeg)\n";
            page.images.push_back({"img-2.jpeg", png_data_url});
        }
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
    EXPECT_EQ(result->formulas.size(), 40U);

    // Nothing was rendered: every placeholder turns back into its LaTeX.
    const auto restored = restore_unresolved_formulas(result->markdown, result->formulas);
    EXPECT_EQ(restored.restored, 40U);
    const auto content = work / "content.md";
    { std::ofstream(content, std::ios::binary) << restored.markdown; }
    const auto book =
        convert_markdown_file_to_epub(content, "Synthetic PDF", "synthetic.epub", true, run.config);
    ASSERT_TRUE(book.has_value()) << book.error().detail;

    const auto report = quirevane::test_support::run_epubcheck(*book);
    ASSERT_TRUE(report.ran);
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;

    std::vector<std::string> chapters;
    for (const auto& [name, text] : testing::book_contents(*book)) {
        if (!name.ends_with(".xhtml") || text.find("epub:type=\"chapter\"") == std::string::npos) continue;
        chapters.push_back(name);
        EXPECT_THAT(text, HasSubstr("<h1")) << name;
    }
    EXPECT_EQ(chapters.size(), 4U);
    const auto contents = testing::book_contents(*book);
    std::string all;
    for (const auto& [name, text] : contents) all += text;
    for (int k = 1; k <= 4; ++k) EXPECT_THAT(all, HasSubstr("Chapter " + std::to_string(k))) << k;
    EXPECT_THAT(all, HasSubstr("equation-numbers"));
}

}  // namespace
}  // namespace converter_core::pdf
