#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "book_reader.hpp"
#include "conversion_run.hpp"
#include "engine/ebook_processor.hpp"
#include "engine/pdf/formulas.hpp"
#include "engine/pdf/text_passes.hpp"
#include "epub_check.hpp"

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
