/*
 * Covers the step from a rendered formula to the final Markdown. A formula's LaTeX hash ties it to
 * its placeholder and to its saved file; formula_image_tag pairs that placeholder with an image
 * tag, and replace_formula_placeholders swaps the one for the other and counts the results. The
 * last test covers the removal of lines that hold just an equation number.
 */
#include <gtest/gtest.h>

#include "engine/pdf/formula_tags.hpp"
#include "engine/pdf/formulas.hpp"

namespace converter_core::pdf {
namespace {

// The hash comes from the LaTeX alone, so a block and an inline formula with the same text share
// it. The image data is the same for all, as these tests check tags and not pictures.
FormulaData rendered(const std::string& latex, bool is_block, std::uint32_t width, std::uint32_t height) {
    return {latex, formula_hash(latex), "iVBOR", is_block, width, height};
}

// The display width is a third of the pixel width: 900 gives 300.0px. Up to 1080 the tag is
// "short" and fixes that width, from 1560 it is "fill", and between them it has neither. A width
// of 0 gets the plain class rather than a fixed width of nothing.
TEST(FormulaImageTag, BlockClassesFollowTheDisplayWidth) {
    const std::string style_300 =
        "width:300.0px !important; height:auto !important; max-width:none !important;";
    const std::string style_360 =
        "width:360.0px !important; height:auto !important; max-width:none !important;";
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {900, "class=\"math-display short\" style=\"" + style_300 + "\""},
        {1080, "class=\"math-display short\" style=\"" + style_360 + "\""},
        {1081, "class=\"math-display\""},
        {1559, "class=\"math-display\""},
        {1560, "class=\"math-display fill\""},
        {0, "class=\"math-display\""},
    };
    for (const auto& [width, attributes] : cases) {
        const auto formula = rendered("x", true, width, 90);
        const FormulaTag tag = formula_image_tag(formula, "f.png");
        EXPECT_EQ(tag.placeholder, "__FORMULA_BLOCK_" + formula.hash + "__");
        // The blank lines around the tag keep a block formula apart from the text beside it.
        EXPECT_EQ(tag.tag, "\n\n<img src=\"math_images/f.png\" alt=\"x\" " + attributes + " />\n\n") << width;
    }
}

// A formula is tall when it is higher than wide (60x66) or simply high (600x120); 150x105 is
// neither. The height in em does not follow the pixels in step: doubling 60 to 120 takes it from
// 0.818 to 1.300. An unknown height falls back to 0.950, and a width of 0 does not make a formula
// tall.
TEST(FormulaImageTag, InlineHeightAndTallness) {
    struct Case {
        std::uint32_t width, height;
        bool tall;
        std::string em;
    };
    const std::vector<Case> cases = {
        {60, 66, true, "0.909"},   {300, 60, false, "0.818"},  {900, 30, false, "0.800"},
        {600, 120, true, "1.300"}, {150, 105, false, "1.050"}, {300, 0, false, "0.950"},
        {0, 60, false, "0.818"},
    };
    for (const auto& c : cases) {
        const auto formula = rendered("y", false, c.width, c.height);
        const FormulaTag tag = formula_image_tag(formula, "g.png");
        EXPECT_EQ(tag.placeholder, "__FORMULA_INLINE_" + formula.hash + "__");
        EXPECT_EQ(tag.tag, "<img src=\"math_images/g.png\" alt=\"y\" class=\"math-inline\"" +
                               std::string(c.tall ? " data-tall=\"true\"" : "") + " style=\"height:" + c.em +
                               "em;\" />")
            << c.width << "x" << c.height;
    }
}

// The alt text is the LaTeX, written so that the tag stays one line of well-formed markup.
TEST(FormulaImageTag, TheAltTextIsTheLatexEscaped) {
    // A raw quote would end the attribute early and a raw newline would split the tag; backslashes
    // mean nothing in an attribute and stay.
    const std::string latex = "a<b & \"c\"\\\\\n d";
    const std::string alt = "alt=\"a&lt;b &amp; &quot;c&quot;\\\\&#10; d\"";
    for (const bool is_block : {true, false}) {
        const FormulaTag tag = formula_image_tag(rendered(latex, is_block, 300, 60), "h.png");
        EXPECT_NE(tag.tag.find(alt), std::string::npos) << tag.tag;
    }
}

TEST(ReplaceFormulaPlaceholders, SharedTextsAndMissingImages) {
    const auto block = rendered("E=mc^2", true, 900, 90);
    const auto same_inline = rendered("E=mc^2", false, 300, 60);
    const auto unsaved = rendered("q", false, 30, 30);
    std::string markdown = "A __FORMULA_INLINE_" + block.hash + "__ and\n\n__FORMULA_BLOCK_" + block.hash +
                           "__\n\nagain __FORMULA_INLINE_" + block.hash + "__ and __FORMULA_INLINE_" +
                           unsaved.hash + "__";
    // One entry serves both kinds, because the key is the hash.
    const FormulaImageMap saved = {{block.hash, "formula_" + block.hash + ".png"}};
    // Traced in order: the block takes its one placeholder, the inline copy takes both of its own,
    // the second block finds none left, and the unsaved formula is skipped without being counted
    // as not found.
    const PlaceholderCounts counts =
        replace_formula_placeholders(markdown, {block, same_inline, block, unsaved}, saved);
    EXPECT_EQ(counts.block, 1U);
    EXPECT_EQ(counts.inline_, 2U);
    EXPECT_EQ(counts.not_found, 1U) << "the second copy of a formula finds its placeholder gone";
    EXPECT_EQ(markdown.find("__FORMULA_INLINE_" + block.hash), std::string::npos);
    EXPECT_NE(markdown.find("__FORMULA_INLINE_" + unsaved.hash + "__"), std::string::npos)
        << "a formula without a saved image keeps its placeholder";
}

// The blank lines around a removed number shrink to one, and a number between two text lines
// leaves a paragraph break. Wide and no-break spaces count as blank, and digits of other scripts
// count as digits.
TEST(RemoveStandaloneEquationNumbers, OnlyLinesHoldingANumberAlone) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x\n\n(1)\n\ny", "x\n\ny"},
        {"a\n  (12)  \nb", "a\n\nb"},
        {"a\n(12) follows\nb", "a\n(12) follows\nb"},
        {"a\n(1a)\nb", "a\n(1a)\nb"},
        {"see (12) here", "see (12) here"},
        {"a\n\u3000(\u0663)\u00a0\nb", "a\n\nb"},
    };
    for (const auto& [before, after] : cases) {
        // The pass edits its argument in place, so it works on a copy.
        std::string markdown = before;
        remove_standalone_equation_numbers(markdown);
        EXPECT_EQ(markdown, after) << before;
    }
}

}  // namespace
}  // namespace converter_core::pdf
