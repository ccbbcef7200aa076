/*
 * Follows formulas out of the Markdown and back. Extraction puts a placeholder named by the hash
 * of the LaTeX where each formula stood and lists the formulas; saving writes each image under the
 * same hash; restoring turns placeholders that are still there into visible LaTeX. A hash cannot
 * be turned back into text, so restoring needs the list that extraction returned.
 */
#include <gtest/gtest.h>

#include "engine/pdf/formula_images.hpp"
#include "engine/pdf/formulas.hpp"
#include "formula_placeholders.hpp"
#include "shown_text.hpp"
#include "test_files.hpp"

namespace converter_core::pdf {
namespace {

// A trailing space changes the hash, so the text must be trimmed before it is hashed. The lengths
// are 16 or 17 characters of prefix, 64 hex digits and two closing underscores: 16 + 64 + 2 = 82
// for a block.
TEST(FormulaHash, IsTheLowercaseHexSha256OfTheText) {
    EXPECT_EQ(formula_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(formula_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_NE(formula_hash("x "), formula_hash("x"));
    EXPECT_EQ(block("x").size(), 82U);
    EXPECT_EQ(inline_("x").size(), 83U);
}

// The list has one entry per occurrence, so a formula that stands twice is listed twice.
struct ExtractCase {
    std::string name;
    std::string markdown;
    std::string expected;
    std::vector<ExtractedFormula> formulas;
};

// Three rules meet here. A formula alone on its line, or with just a number behind it, is a block,
// and that kind then holds for its other occurrences too, even inside a sentence. Entities are
// unescaped a single time, so "&amp;lt;" ends as "&lt;". A dollar counts as a delimiter unless it
// is escaped, in code or part of an amount; two backslashes before it escape each other and leave
// it active.
TEST(ExtractFormulas, ReplacesFormulasByPlaceholdersAndListsThem) {
    const std::vector<ExtractCase> cases = {
        {"display then inline",
         "$$a+b$$ and $x$",
         block("a+b") + " and " + inline_("x"),
         {{"a+b", true}, {"x", false}}},
        {"blank display stays", "$$ $$ then $y$", "$$ $$ then " + inline_("y"), {{"y", false}}},
        {"alone on a line is block, everywhere",
         "$E=mc^2$\nso $E=mc^2$ holds",
         block("E=mc^2") + "\nso " + block("E=mc^2") + " holds",
         {{"E=mc^2", true}, {"E=mc^2", true}}},
        {"alone with a number", "$k$ (4)\n", block("k") + " (4)\n", {{"k", true}}},
        {"entities are unescaped; alone still inline",
         "$a &lt; b$\n",
         inline_("a < b") + "\n",
         {{"a < b", false}}},
        {"double entity unescaped once", "$$p &amp;lt; q$$", block("p &lt; q"), {{"p &lt; q", true}}},
        {"repeated formula",
         "$x$ ... $x$",
         inline_("x") + " ... " + inline_("x"),
         {{"x", false}, {"x", false}}},
        {"amounts of money", "costs $5 or $10", "costs $5 or $10", {}},
        {"amounts beside formulas",
         "$x$ costs $5 and $10 while $2y$ holds",
         inline_("x") + " costs $5 and $10 while " + inline_("2y") + " holds",
         {{"x", false}, {"2y", false}}},
        {"a formula starting with a digit",
         "$2x+1$ and $3$",
         inline_("2x+1") + " and " + inline_("3"),
         {{"2x+1", false}, {"3", false}}},
        {"display trimmed", "$$\n  \\int f\n$$", block("\\int f"), {{"\\int f", true}}},
        {"no dollars", "plain text", "plain text", {}},
        {"dollars across a line break are no formula", "$a\nb$", "$a\nb$", {}},
        {"escaped dollars are no delimiters", "\\$20 and \\$30", "\\$20 and \\$30", {}},
        {"an escaped dollar inside a formula",
         "a $\\$5$ b",
         "a " + inline_("\\$5") + " b",
         {{"\\$5", false}}},
        {"an escaped backslash before a formula", "\\\\$x$", "\\\\" + inline_("x"), {{"x", false}}},
        {"code spans and fenced code hold no formula",
         "`$a$` and $b$\n```\n$c$\n```\n",
         "`$a$` and " + inline_("b") + "\n```\n$c$\n```\n",
         {{"b", false}}},
    };
    for (const auto& c : cases) {
        const auto result = extract_formulas(c.markdown);
        EXPECT_EQ(result.markdown, c.expected) << c.name;
        EXPECT_EQ(result.formulas, c.formulas) << c.name;
    }
}

// Display formulas must be taken first. If "$b$" were replaced before them, a placeholder would
// end up inside the outer LaTeX and change its hash.
TEST(ExtractFormulas, FormulaInsideADisplayFormulaIsNotTakenInline) {
    const auto result = extract_formulas("$$ a $b$ c $$ d $e$");
    EXPECT_EQ(result.markdown, block("a $b$ c") + " d " + inline_("e"));
    EXPECT_EQ(result.formulas, (std::vector<ExtractedFormula>{{"a $b$ c", true}, {"e", false}}));
}

using testing::shown_text;

// The prefix of the placeholder picks the delimiters, so "z", listed as both kinds, comes back
// once with two dollars and once with one. Dollars are written as entities so that they are not
// read as formula delimiters again. A well-formed hash that matches no listed formula becomes the
// failure note and is not counted; "ABC" is no hash and stays.
TEST(RestoreUnresolvedFormulas, PutsTheLatexBackWithTheKindOfEachPlaceholder) {
    const std::vector<ExtractedFormula> formulas = {{"x", false}, {"y", true}, {"z", true}, {"z", false}};
    const std::string markdown = inline_("x") + " " + block("y") + " " + block("z") + " " + inline_("z") +
                                 " __FORMULA_BLOCK_" + std::string(64, 'a') + "__ __FORMULA_INLINE_ABC__";
    const auto result = restore_unresolved_formulas(markdown, formulas);
    EXPECT_EQ(result.markdown,
              "&#36;x&#36; &#36;&#36;y&#36;&#36; &#36;&#36;z&#36;&#36; &#36;z&#36; &#91;Formula rendering "
              "failed&#93; __FORMULA_INLINE_ABC__");
    EXPECT_EQ(result.restored, 4U);
    // The reader takes the double underscores around the leftover name as strong emphasis, so they
    // are gone from the shown text.
    EXPECT_EQ(shown_text(result.markdown),
              "$x$ $$y$$ $$z$$ $z$ [Formula rendering failed] FORMULA_INLINE_ABC\n");
}

// Restored LaTeX reaches the reader's output byte for byte, whatever Markdown it looks like.
TEST(RestoreUnresolvedFormulas, TheReaderShowsTheLatexByteForByte) {
    // Each text holds something Markdown would act on: emphasis, HTML, links, code, list or table
    // marks, entities, attributes. The blank line inside the cases formula would otherwise end the
    // paragraph and split the formula.
    const std::vector<std::string> latex = {
        "a\\,b",
        "x \\\\ y",
        "a*b*c",
        "\\(a+b\\)",
        "a_1 + b_2 _x_",
        "<b>x</b> &amp;",
        "[x](y) ![p](q)",
        "`c` ~~s~~ #h",
        "1. x | y |",
        "\\begin{cases}a\\\\\n\nb\\end{cases}",
        "a &lt; b",
        "{.unlisted}",
        "\\$5 \\\\$ \\{x\\}",
    };
    for (const auto& text : latex) {
        for (const bool is_block : {false, true}) {
            const std::string delimiters = is_block ? "$$" : "$";
            const auto restored = restore_unresolved_formulas(
                "Before " + (is_block ? block(text) : inline_(text)) + " after", {{text, is_block}});
            EXPECT_EQ(shown_text(restored.markdown), "Before " + delimiters + text + delimiters + " after\n")
                << text;
        }
    }
}

// The way back keeps the LaTeX but not always the kind: "$z$" stands alone on its line, is
// extracted as a block and returns as "$$z$$".
TEST(RestoreUnresolvedFormulas, UndoesExtraction) {
    const std::string markdown = "Text $$a+b$$ with $x$ and $y$\n$z$\n";
    const auto extracted = extract_formulas(markdown);
    const auto restored = restore_unresolved_formulas(extracted.markdown, extracted.formulas);
    EXPECT_EQ(shown_text(restored.markdown), "Text $$a+b$$ with $x$ and $y$\n$$z$$\n");
    EXPECT_EQ(restored.restored, 4U);
}

// Ends in two padding characters, which the test below cuts off to get text that must be refused.
const std::string png_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

// The two "a" entries give one file. The first "b" has no image, yet the second is still saved, so
// an entry that fails does not use up its hash. "c" lacks its padding. The last two are refused
// for their hash, which becomes part of a file name and must be 64 lowercase hex digits. That
// leaves two files.
TEST(SaveFormulaPngs, WritesOneFilePerHashAndSkipsWhatCannotBeSaved) {
    testing::ScratchFolder scratch;
    const auto folder = scratch.path() / "math_images";
    const std::string unpadded = png_base64.substr(0, png_base64.size() - 2);
    const std::vector<FormulaData> formulas = {
        {"a", formula_hash("a"), png_base64, true, 0, 0},
        {"a", formula_hash("a"), png_base64, true, 0, 0},
        {"b", formula_hash("b"), "", false, 0, 0},
        {"b", formula_hash("b"), png_base64, false, 0, 0},
        {"c", formula_hash("c"), unpadded, false, 0, 0},
        {"evil", "../../escape", png_base64, false, 0, 0},
        {"upper", std::string(64, 'A'), png_base64, false, 0, 0},
    };
    const auto images = save_formula_pngs(formulas, folder);
    ASSERT_TRUE(images.has_value());
    EXPECT_EQ(*images, (FormulaImageMap{{formula_hash("a"), "formula_" + formula_hash("a") + ".png"},
                                        {formula_hash("b"), "formula_" + formula_hash("b") + ".png"}}));
    // Counting the folder's entries also catches a file that was written but left out of the
    // returned map.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++files;
        // The first byte of a PNG file is not text; the three after it spell the name.
        EXPECT_EQ(testing::read_text(entry.path()).substr(1, 3), "PNG");
    }
    EXPECT_EQ(files, 2U);
    // A hash with "../" in it must leave nothing beside the image folder or one level higher.
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "escape.png"));
    EXPECT_FALSE(std::filesystem::exists(scratch.path().parent_path() / "escape.png"));
}

// Having nothing to save is a success, and both missing folder levels are still made.
TEST(SaveFormulaPngs, EmptyListMakesTheFolder) {
    testing::ScratchFolder scratch;
    const auto images = save_formula_pngs({}, scratch.path() / "a" / "b");
    ASSERT_TRUE(images.has_value());
    EXPECT_TRUE(images->empty());
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / "a" / "b"));
}

}  // namespace
}  // namespace converter_core::pdf
