#include "xhtml_fixes.hpp"

#include <gtest/gtest.h>

#include "active_content.hpp"
#include "epub_generator.hpp"

namespace converter_core {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(FixXhtml, SelfClosesVoidElementsAndDropsLoadingAttributes) {
    const std::vector<TextCase> cases = {
        {"a<br>b", "a<br />b"},
        {"a<br/>b<br />c", "a<br/>b<br />c"},
        {"a<br></br>b", "a<br />b"},
        {"<img src=\"a.png\" alt=\"x\">", "<img src=\"a.png\" alt=\"x\" />"},
        {"<img src=\"a.png\"   >", "<img src=\"a.png\" />"},
        {"<colgroup><col span=\"2\"></colgroup>", "<colgroup><col span=\"2\" /></colgroup>"},
        {"<img loading=\"lazy\" src=\"a.png\" srcset='a.png 2x'>", "<img src=\"a.png\" />"},
        {"<img src=a.png decoding=async>", "<img src=a.png />"},
        {"<img data-src=\"x\" data-id=7 src=\"a.png\">", "<img src=\"a.png\" />"},
        {"<img crossorigin src=\"a.png\">", "<img crossorigin src=\"a.png\" />"},
        {"<hr><input type=\"checkbox\" disabled=\"\">", "<hr /><input type=\"checkbox\" disabled=\"\" />"},
        {"<p>write loading=\"lazy\" in text</p>", "<p>write loading=\"lazy\" in text</p>"},
        {"<basefont><header>", "<basefont><header>"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(fix_xhtml(input), expected) << input;
}

TEST(StripInvalidXmlChars, RemovesCharactersXmlForbids) {
    EXPECT_EQ(strip_invalid_xml_chars("a\x01"
                                      "b\uFFFF"
                                      "c\t\n\r"
                                      "\U0001F600"
                                      "\uFFFE"),
              "abc\t\n\r\U0001F600");
}

TEST(RemoveActiveContent, RemovesWhatRunsAndLeavesOtherTagsByteForByte) {
    const std::vector<TextCase> cases = {
        {"<p class='a'  id=b>t</p>", "<p class='a'  id=b>t</p>"},
        {"<img src=\"x.png\" onload=\"f()\" alt=\"a > b\">", "<img src=\"x.png\" alt=\"a > b\">"},
        {"<a href=\"java\nscript:f()\" title=t>x</a>", "<a title=t>x</a>"},
        {"<a HREF='  javascript:f()'>x</a>", "<a>x</a>"},
        {"a<SCRIPT type=x>f()</script>b", "ab"},
        {"<!-- <script> -->x", "<!-- <script> -->x"},
        {"1 < 2 &lt; 3", "1 < 2 &lt; 3"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(remove_active_content(input), expected) << input;
}

TEST(NormalizeSetextHeadings, RewritesUnderlinedLinesOutsideFencedCode) {
    const std::vector<TextCase> cases = {
        {"Title\n=====\nNext", "# Title\nNext"},
        {"Title\n=====\n\n\nNext", "# Title\nNext"},
        {"Sub\n---\nText", "## Sub\nText"},
        {"Title\n==\n", "Title\n==\n"},
        {"```\nTitle\n=====\n```\nAfter\n---\n", "```\nTitle\n=====\n```\n## After"},
        {"~~~~\ncode\n~~~\n====\n~~~~\nx", "~~~~\ncode\n~~~\n====\n~~~~\nx"},
        {"plain", "plain"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(normalize_setext_headings(input), expected) << input;
}

TEST(HtmlChapterTitle, TakesTheTitleElementElseTheFileStem) {
    struct Case {
        std::string html;
        std::filesystem::path path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"<title>Tom &amp;amp; Jerry &lt;3 &quot;x&quot;</title>", "/w/a.html",
         "Tom &amp; Jerry <3 &quot;x&quot;"},
        {"<title></title>", "/w/a.html", ""},
        {"<title> spaced </title>", "/w/a.html", " spaced "},
        {"<p>no title</p>", "/w/chapter_3.html", "chapter_3"},
        {"<p>no title</p>", "/w/", "Chapter"},
    };
    for (const auto& [html, path, expected] : cases)
        EXPECT_EQ(html_chapter_title(html, path), expected) << html;
}

}  // namespace
}  // namespace converter_core
