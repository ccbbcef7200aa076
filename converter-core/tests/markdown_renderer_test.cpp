/*
 * Checks the path from Markdown text to book HTML in three layers: finding an attribute block at
 * the end of a heading line, writing its attributes as markup, and rendering whole documents. The
 * renderer tests show the layers joined, with the block leaving the heading's text and turning up
 * in its tag. They compare exact HTML where spacing matters and search for pieces where only
 * presence counts.
 */
#include "engine/markdown/markdown_renderer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/markdown/heading_attributes.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(HeadingAttributeBlock, ParsesIdClassesAndPairsAtTheEndOfALine) {
    // The two spaces after the closing brace are allowed but are not part of the block's text.
    // Quotes are taken off a value, so the second pair holds a b with its inner space.
    auto block = find_heading_attribute_block(
        "# Title {#intro .chapter-marker .unlisted epub:type=chapter note=\"a b\"}  ");
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->text, "{#intro .chapter-marker .unlisted epub:type=chapter note=\"a b\"}");
    EXPECT_EQ(block->attributes.id, "intro");
    EXPECT_EQ(block->attributes.classes, (std::vector<std::string>{"chapter-marker", "unlisted"}));
    ASSERT_EQ(block->attributes.pairs.size(), 2u);
    EXPECT_EQ(block->attributes.pairs[1], (std::pair<std::string, std::string>{"note", "a b"}));

    // None of these lines ends in a usable block: escaped braces, text after the block, no block
    // at all, a stray brace, a value without a name, and an empty id.
    for (std::string_view line : {"# Title \\{#x\\}", "# Title \\{#x}", "# Title {#x} more", "# Title",
                                  "# {key=}x}", "# Title {=v}", "# Title {#}"}) {
        EXPECT_FALSE(find_heading_attribute_block(line).has_value()) << line;
    }
}

TEST(HeadingAttributeMarkup, EscapesValuesAndDropsUnsafeOrUnboundNames) {
    HeadingAttributes attributes{"a\"b",
                                 {"x", "y"},
                                 {{"epub:type", "chapter"},
                                  {"onclick", "evil()"},
                                  {"xlink:href", "#"},
                                  {"title", "<&>"},
                                  {"bad name", "v"}}};
    // The order is id, classes, then pairs as given. The event attribute, the name with a space
    // and the xlink name, whose prefix is not bound, disappear. Using the epub prefix adds its
    // namespace declaration at the end, without which the XHTML would not be well formed.
    EXPECT_EQ(heading_attribute_markup(attributes),
              " id=\"a&quot;b\" class=\"x y\" epub:type=\"chapter\" title=\"&lt;&amp;&gt;\""
              " xmlns:epub=\"http://www.idpf.org/2007/ops\"");
}

TEST(HeadingAttributeMarkup, WritesThePdfRoadsEpubTypeAsTheEpubAttribute) {
    HeadingAttributes attributes{"", {"chapter-marker"}, {{"epub-type", "chapter"}}};
    EXPECT_EQ(heading_attribute_markup(attributes),
              " class=\"chapter-marker\" epub:type=\"chapter\" xmlns:epub=\"http://www.idpf.org/2007/ops\"");
}

TEST(RenderMarkdown, PutsHeadingAttributesOnTheHeadingAndOutOfItsText) {
    const auto blocks = render_markdown_blocks("## Part One {#p1 .chapter-marker}\n\nText\n", RawHtml::Omit);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].html, "<h2 id=\"p1\" class=\"chapter-marker\">Part One</h2>\n");
    ASSERT_TRUE(blocks[0].heading.has_value());
    EXPECT_EQ(blocks[0].heading->title, "Part One");
    EXPECT_EQ(blocks[0].heading->level, 2);
    EXPECT_EQ(blocks[0].heading->classes, std::vector<std::string>{"chapter-marker"});
    EXPECT_FALSE(blocks[1].heading.has_value());
}

TEST(RenderMarkdown, EscapedBracesStayTextAndNestedHeadingsGetTheirAttributes) {
    EXPECT_EQ(render_markdown("# Sets \\{a, b\\}\n", RawHtml::Omit), "<h1>Sets {a, b}</h1>\n");
    // The escape has to be honoured before blocks are looked for, or this heading would lose its
    // text and gain an id.
    EXPECT_EQ(render_markdown("# Sets \\{#not-an-id\\}\n", RawHtml::Omit), "<h1>Sets {#not-an-id}</h1>\n");
    EXPECT_THAT(render_markdown("> ### Quote {#q}\n", RawHtml::Omit), HasSubstr("<h3 id=\"q\">Quote</h3>"));
    EXPECT_EQ(render_markdown("Setext {.s}\n===\n", RawHtml::Omit), "<h1 class=\"s\">Setext</h1>\n");
}

TEST(RenderMarkdown, HeadingTitleTakesTextPiecesOnly) {
    const auto blocks = render_markdown_blocks("# A `code` *b* [c](http://x.test) {.k}\n", RawHtml::Omit);
    ASSERT_EQ(blocks.size(), 1u);
    // The code span is left out, but the spaces on both sides of it remain, hence two in a row.
    // Text inside emphasis and links is kept.
    EXPECT_EQ(blocks[0].heading->title, "A  b c");
    const auto pictured = render_markdown_blocks("# Intro ![fig](a.png) end\n", RawHtml::Omit);
    EXPECT_EQ(pictured[0].heading->title, "Intro  end");
}

TEST(RenderMarkdown, SupportsTablesStrikethroughTaskListsAndDocumentWideReferences) {
    // The reference is defined in the last line and used earlier, so the link resolves only if
    // definitions are collected from the whole document before its blocks are written.
    const std::string html = render_markdown(
        "| a | b |\n|:--|--:|\n| 1 | 2 |\n\n~~gone~~ [ref]\n\n- [x] done\n- [ ] open\n\n[ref]: "
        "http://x.test/\n",
        RawHtml::Omit);
    EXPECT_THAT(html, HasSubstr("<th style=\"text-align: left\">a</th>"));
    EXPECT_THAT(html, HasSubstr("<del>gone</del>"));
    EXPECT_THAT(html, HasSubstr("<a href=\"http://x.test/\">ref</a>"));
    EXPECT_THAT(html, HasSubstr("<input type=\"checkbox\" checked=\"\" disabled=\"\" /> done"));
    EXPECT_THAT(html, Not(HasSubstr("data-sourcepos")));
}

TEST(RenderMarkdown, NothingThatRunsReachesTheOutput) {
    // Each script call contains "alert", so one search covers all four places. The raw link begins
    // with a space and uses mixed case, which a plain comparison with "javascript:" would miss.
    const std::string markdown =
        "<script>alert(1)</script>\n\n<img src=\"f.png\" onerror=\"alert(2)\" class=\"math-inline\">\n\n"
        "[js](javascript:alert(3)) <a href=\" JavaScript:alert(4)\">x</a>\n";
    const std::string omitted = render_markdown(markdown, RawHtml::Omit);
    const std::string kept = render_markdown(markdown, RawHtml::Keep);
    for (const std::string& html : {omitted, kept}) {
        EXPECT_THAT(html, Not(HasSubstr("alert"))) << html;
        EXPECT_THAT(html, Not(HasSubstr("<script"))) << html;
    }
    // With raw HTML kept, the picture tag stays and only its event attribute goes; with it
    // omitted, the tag goes too.
    EXPECT_THAT(kept, HasSubstr("<img src=\"f.png\" class=\"math-inline\">"));
    EXPECT_THAT(omitted, Not(HasSubstr("<img")));
}

}  // namespace
}  // namespace converter_core
