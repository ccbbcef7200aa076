/*
 * Checks how Markdown headings are turned into chapter starts. parse_markdown_heading reads one
 * line and page_first_heading applies it to the opening of a page; inject_chapter_markers then
 * looks up each heading of the joined text among those page openings and writes the attribute
 * block. mark_chapter_headings covers the whole way from pages to marked text, behind a switch.
 */
#include <gtest/gtest.h>

#include "engine/pdf/chapter_headings.hpp"

namespace converter_core::pdf {
namespace {

TEST(ParseMarkdownHeading, ReadsAtxHeadingsOfLevelsOneToFive) {
    // Outer blanks are trimmed from both texts, but the first keeps its signs, since that is the
    // form looked up later.
    EXPECT_EQ(parse_markdown_heading("  ## Introduction  "),
              (MarkdownHeading{"## Introduction", "Introduction", 2}));
    EXPECT_EQ(parse_markdown_heading("##### Five"), (MarkdownHeading{"##### Five", "Five", 5}));
    EXPECT_EQ(parse_markdown_heading("#\tTab"), (MarkdownHeading{"#\tTab", "Tab", 1}));
    // Six signs or more, no blank after the signs, or no text behind them: none of these is a
    // heading here. The injection still recognises a line of six signs and marks it unlisted.
    for (const std::string line :
         {"# ", "######Six", "####### x", "text", "", "##", "#NoSpace", "#1 best seller", "###### six"})
        EXPECT_FALSE(parse_markdown_heading(line).has_value()) << line;
}

TEST(PageFirstHeading, TakesOnlyTheFirstNonBlankLineAtLevelsOneToThree) {
    EXPECT_EQ(page_first_heading({0, "\n  \n## Introduction\ntext", {}}),
              (MarkdownHeading{"## Introduction", "Introduction", 2}));
    // The first non-blank line alone decides. Level four is too deep, and the search does not go
    // on to "# Big".
    EXPECT_FALSE(page_first_heading({0, "#### Small\n# Big", {}}).has_value());
    EXPECT_FALSE(page_first_heading({0, "A paragraph\n# Big", {}}).has_value());
    EXPECT_FALSE(page_first_heading({0, "   ", {}}).has_value());
}

struct InjectCase {
    std::string name;
    std::string markdown;
    // Heading lines that open pages, one entry for each page; the test parses them, so each must
    // be a heading of levels one to five.
    std::vector<std::string> page_first;
    std::string expected;
};

// Each page-first entry pays for one chapter mark: with "# Part I" listed twice and standing three
// times, the first two become chapters and the third is unlisted. An existing attribute block is
// extended, not doubled. A chapter start loses the entries that would hide it, while an unlisted
// heading keeps its own. Fenced code and lines indented by four spaces or a tab are passed over.
// With no page-first headings at all the text stays as it is, instead of every heading becoming
// unlisted.
TEST(InjectChapterMarkers, MarksPageFirstHeadingsAsChaptersAndOthersUnlisted) {
    const std::vector<InjectCase> cases = {
        {"chapter and unlisted",
         "# Methods\ntext\n### Note\n",
         {"# Methods"},
         "# Methods {.chapter-marker epub-type=\"chapter\"}\ntext\n### Note {.unlisted}\n"},
        {"quota of two",
         "# Part I\n# Part I\n# Part I",
         {"# Part I", "# Part I"},
         "# Part I {.chapter-marker epub-type=\"chapter\"}\n# Part I {.chapter-marker "
         "epub-type=\"chapter\"}\n"
         "# Part I {.unlisted}"},
        {"trailing spaces stay after the block",
         "# Title   \n# Other",
         {"# Other"},
         "# Title {.unlisted}   \n# Other {.chapter-marker epub-type=\"chapter\"}"},
        {"leading spaces stay, trimmed text is looked up",
         "  # Title\r\n",
         {"# Title"},
         "  # Title {.chapter-marker epub-type=\"chapter\"}\r\n"},
        {"hiding entries leave a chapter start",
         "# Title {.unlisted style=\"display:none\" .x}",
         {"# Title {.unlisted style=\"display:none\" .x}"},
         "# Title {.x .chapter-marker epub-type=\"chapter\"}"},
        {"an identifier entry stays first",
         "# Methods {#p .unlisted}",
         {"# Methods {#p .unlisted}"},
         "# Methods {#p .chapter-marker epub-type=\"chapter\"}"},
        {"an existing epub-type stays",
         "# T {epub-type=\"part\"}",
         {"# T {epub-type=\"part\"}"},
         "# T {epub-type=\"part\" .chapter-marker}"},
        {"unlisted block keeps its entries",
         "## S {style=\"display:none\"}",
         {"# Other"},
         "## S {style=\"display:none\" .unlisted}"},
        {"lines the reader takes for no heading stay",
         "#\n#hashtag here\n#1 best seller\n####### seven\n#NoSpace heading\n##",
         {"# Other"},
         "#\n#hashtag here\n#1 best seller\n####### seven\n#NoSpace heading\n## {.unlisted}"},
        {"code is never marked",
         "```sh\n# comment\n```\n    # indented\n\t# tab\n~~~\n# Other\n~~~\n# Other",
         {"# Other"},
         "```sh\n# comment\n```\n    # indented\n\t# tab\n~~~\n# Other\n~~~\n# Other {.chapter-marker "
         "epub-type=\"chapter\"}"},
        {"six signs and up to three spaces make a heading",
         "###### Six\n   ## Three",
         {"# Other"},
         "###### Six {.unlisted}\n   ## Three {.unlisted}"},
        {"escaped braces open no attribute block",
         "# Sets \\{a, b\\}\n## Of \\{x\\}",
         {"# Sets \\{a, b\\}"},
         "# Sets \\{a, b\\} {.chapter-marker epub-type=\"chapter\"}\n## Of \\{x\\} {.unlisted}"},
        {"no headings given", "# Keep", {}, "# Keep"},
    };
    for (const auto& c : cases) {
        std::vector<MarkdownHeading> headings;
        // The optional is dereferenced unchecked, so a new case whose line does not parse would be
        // undefined behaviour, not a failed expectation.
        for (const auto& line : c.page_first) headings.push_back(*parse_markdown_heading(line));
        EXPECT_EQ(inject_chapter_markers(c.markdown, headings), c.expected) << c.name;
    }
}

TEST(MarkChapterHeadings, UsesThePagesAndTheSwitch) {
    // The second page opens with prose, so its "## Inner" starts no chapter and ends up unlisted.
    const std::vector<OcrPageInput> pages = {{0, "# One\ntext", {}}, {1, "prose\n## Inner", {}}};
    const std::string markdown = "# One\ntext\nprose\n## Inner";
    EXPECT_EQ(mark_chapter_headings(markdown, pages, false), markdown);
    EXPECT_EQ(mark_chapter_headings(markdown, pages, true),
              "# One {.chapter-marker epub-type=\"chapter\"}\ntext\nprose\n## Inner {.unlisted}");
    // No page opens with a heading, so nothing is marked even with the switch on, and "# One" does
    // not become unlisted.
    EXPECT_EQ(mark_chapter_headings(markdown, {{0, "prose", {}}}, true), markdown);
}

// The joined text went through the HTML clean-up; a page-first heading is compared in that form.
TEST(MarkChapterHeadings, APageFirstHeadingWithInlineHtmlOrAnEscapedDollarStartsItsChapter) {
    // The pages still hold <b>first</b> where the joined text has **first**. Compared raw, the
    // first heading would find no match and be marked unlisted.
    const std::vector<OcrPageInput> pages = {{0, "# The <b>first</b> part\ntext", {}},
                                             {1, "## Costs of \\$5 items\nmore", {}}};
    EXPECT_EQ(mark_chapter_headings("# The **first** part\ntext\n## Costs of \\$5 items\nmore", pages, true),
              "# The **first** part {.chapter-marker epub-type=\"chapter\"}\ntext\n## Costs of \\$5 items "
              "{.chapter-marker epub-type=\"chapter\"}\nmore");
}

TEST(RemoveHeadingHideAttrs, DropsOnlyTheTwoHidingEntries) {
    // ".unlisted-x" shows that entries are compared whole and not by their beginning; the rest
    // keep their order.
    std::vector<std::string> entries = {".a", ".unlisted", "style=\"display:none\"", ".unlisted-x", "#id"};
    remove_heading_hide_attrs(entries);
    EXPECT_EQ(entries, (std::vector<std::string>{".a", ".unlisted-x", "#id"}));
}

}  // namespace
}  // namespace converter_core::pdf
