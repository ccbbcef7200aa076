/*
 * Pins three passes that take Markdown and return it rewritten: one ends paragraph lines with hard
 * breaks, one moves equation tags out of display formulas, and one gathers the numbers behind a
 * run of formulas into a single centred line. The second writes "$$ x $$ (1)", a form the third
 * reads as a numbered formula. Each test walks a table of input and expected text and prints the
 * input on a mismatch.
 */
#include <gtest/gtest.h>

#include "engine/pdf/equation_numbers.hpp"
#include "engine/pdf/hard_breaks.hpp"

namespace converter_core::pdf {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

// A hard break is two spaces at the end of a line, so "word " gains one, while two or three spaces
// stay as they are. The spaces go before "\r\n". A line followed by a blank one gets none, nor
// does a last line without a newline. "12 apples" has no "." or ")" after its number and so counts
// as text, not as a list item.
TEST(AddMarkdownHardBreaks, BreaksOrdinaryLinesOfAParagraphOnly) {
    const std::vector<TextCase> cases = {
        {"text\nmore\n", "text  \nmore  \n"},
        {"text\n\nmore", "text\n\nmore"},
        {"word \nnext", "word  \nnext"},
        {"word  \nnext", "word  \nnext"},
        {"word   \nnext", "word   \nnext"},
        {"```\ncode\nmore\n```\ntext\n", "```\ncode\nmore\n```\ntext  \n"},
        {"~~~\ncode\n~~~\n", "~~~\ncode\n~~~\n"},
        {"1. item\nx", "1. item\nx"},
        {"1) item\nx", "1) item\nx"},
        {"- item\nx", "- item\nx"},
        {"> quote\nx", "> quote\nx"},
        {"| a | b |\nx", "| a | b |\nx"},
        {"    code\nx", "    code\nx"},
        {"\tcode\nx", "\tcode\nx"},
        {"---\nx", "---\nx"},
        {"# Title\nx", "# Title\nx"},
        {"12 apples\nx", "12 apples  \nx"},
        {"text\n   \nmore", "text\n   \nmore"},
        {"text\r\nmore", "text  \r\nmore"},
        {"last line", "last line"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(add_markdown_hard_breaks(input), expected) << input;
}

// A tag moves only if its braces directly follow and hold nothing but digits; otherwise the
// formula keeps even its spacing. The rewritten body gets a space on each side, so " x " comes out
// with two in front.
TEST(NormalizeTaggedFormulas, MovesTheTagOutAsANumber) {
    const std::vector<TextCase> cases = {
        {"$$E=mc^2 \\tag{3}$$", "$$ E=mc^2 $$ (3)"},
        {"$$ x \\tag{1}$$", "$$  x $$ (1)"},
        {"$$a \\tag*{2}$$", "$$ a $$ (2)"},
        {"$$a \\tag { 7 }$$", "$$a \\tag { 7 }$$"},
        {"$$a \\tag{A1}$$", "$$a \\tag{A1}$$"},
        {"$$a \\tag{2} b $$", "$$ a b $$ (2)"},
        {"$$a$$ text $$b \\tag{1}$$", "$$a$$ text $$ b $$ (1)"},
        {"no formula here", "no formula here"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(normalize_tagged_formulas(input), expected) << input;
}

// Begins with its own newline; the cases add the numbers and the closing tag.
const std::string numbers_start =
    "\n<div class=\"equation-numbers\" style=\"text-align: center; margin-top: 0.5em;\">";

// A run without a number stays untouched. In a numbered run inline formulas turn into display
// ones, and (1) and (2) join behind the last formula. Text between formulas ends the run, so each
// side gets its own line.
TEST(RestructureNumberedFormulas, RewritesNumberedRunsWithOneNumberLine) {
    const std::vector<TextCase> cases = {
        {"$a=b$ (1)\n\n$$c=d$$ (2)", "$$ a=b $$\n\n$$c=d$$" + numbers_start + "(1)(2)</div>\n"},
        {"$$a$$ (1)\n\nText\n\n$$b$$ (2)",
         "$$a$$" + numbers_start + "(1)</div>\n\n\nText\n\n$$b$$" + numbers_start + "(2)</div>\n"},
        {"$a$ $b$ (5)", "$$ a $$\n\n$$ b $$" + numbers_start + "(5)</div>\n"},
        {"Before\n$x$\n$y$\nAfter", "Before\n$x$\n$y$\nAfter"},
        {"$$alone$$ text", "$$alone$$ text"},
        // A number belongs to the display formula it directly follows.
        {"$$a$$\n$$b$$ (3)\nrest", "$$a$$\n\n$$b$$" + numbers_start + "(3)</div>\n\nrest"},
        {"$$u$$\n\nSome text (7) here.\n\n$$v$$ (1)\n\nMore.\n\n$$w$$ (2)",
         "$$u$$\n\nSome text (7) here.\n\n$$v$$" + numbers_start + "(1)</div>\n\n\nMore.\n\n$$w$$" +
             numbers_start + "(2)</div>\n"},
        {"Costs $5 and $10 (3)", "Costs $5 and $10 (3)"},
        {"no dollar at all", "no dollar at all"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(restructure_numbered_formulas(input), expected) << input;
}

}  // namespace
}  // namespace converter_core::pdf
