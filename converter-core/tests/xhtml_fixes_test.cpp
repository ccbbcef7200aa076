/*
 * Tables of input and expected text pin down functions that turn loose HTML into XHTML, take out
 * active content, drop characters XML forbids, rewrite underlined headings and pick a chapter
 * title. The table tests loop over independent rows and compare whole strings, so a change in
 * spacing, quoting or attribute order shows up as a failure. A failed row prints its input and the
 * loop goes on to the next one.
 */
#include "engine/html/xhtml_fixes.hpp"

#include <gtest/gtest.h>

#include "engine/epub/epub_generator.hpp"
#include "engine/html/active_content.hpp"

namespace converter_core {
namespace {

// The loops unpack a row by position into input and expected. Both members are strings, so
// swapping their order would still compile while reversing the meaning of the tables.
struct TextCase {
    std::string input;
    std::string expected;
};

// The output is written anew from parsed markup: single-quoted and unquoted values come out in
// double quotes, a bare attribute gains an empty value, and an unclosed header gets an end tag
// instead of a closing slash. Two rows mark the limits of the dropping: "data-" with nothing after
// the hyphen stays, and so does a bare loading on a paragraph.
TEST(FixXhtml, SelfClosesVoidElementsAndDropsLoadingAttributes) {
    const std::vector<TextCase> cases = {
        {"a<br>b", "a<br />b"},
        {"a<br/>b<br />c", "a<br />b<br />c"},
        // The HTML parser reads a stray </br> as a line break.
        {"a<br></br>b", "a<br /><br />b"},
        {"<img src=\"a.png\" alt=\"x\">", "<img src=\"a.png\" alt=\"x\" />"},
        {"<img src=\"a.png\"   >", "<img src=\"a.png\" />"},
        {"<table><colgroup><col span=\"2\"></colgroup></table>",
         "<table><colgroup><col span=\"2\" /></colgroup></table>"},
        {"<img loading=\"lazy\" src=\"a.png\" srcset='a.png 2x'>", "<img src=\"a.png\" />"},
        {"<img src=a.png decoding=async>", "<img src=\"a.png\" />"},
        {"<img data-src=\"x\" data-id=7 src=\"a.png\">", "<img src=\"a.png\" />"},
        {"<img crossorigin src=\"a.png\">", "<img crossorigin=\"\" src=\"a.png\" />"},
        {"<hr><input type=\"checkbox\" disabled=\"\">", "<hr /><input type=\"checkbox\" disabled=\"\" />"},
        {"<p>write loading=\"lazy\" in text</p>", "<p>write loading=\"lazy\" in text</p>"},
        {"<basefont><header>", "<basefont /><header></header>"},
        // Attribute-like text inside a value is part of the value.
        {"<img alt=\"image loading=lazy\" src=\"a.png\">",
         "<img alt=\"image loading=lazy\" src=\"a.png\" />"},
        {"<a title='see data-x=\"1\" srcset=a' href=\"b.html\">x</a>",
         "<a title=\"see data-x=&quot;1&quot; srcset=a\" href=\"b.html\">x</a>"},
        {"<p data-=\"x\" loading>t</p>", "<p data-=\"x\" loading=\"\">t</p>"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(fix_xhtml(input), expected) << input;
}

// The scheme has to be judged on the decoded value. For example "&#106;avascript:" becomes
// "javascript:" once the reference is read as "j", and tabs, leading blanks or capitals must not
// hide it either. A refused link loses its attribute but keeps its element and text, whereas
// iframe, object, embed and form go together with their content. PNG data stays, SVG data goes,
// and "javascript:" in the path of an https address is harmless.
TEST(FixXhtml, TakesOutWhatRunsHoweverItIsWritten) {
    // The svg and math rows also expect a namespace declaration that the input lacks, because an
    // XML reader does not infer it from the element name as an HTML parser does. The set element
    // has to go as a whole, since it could give the link a script address after its own attributes
    // were checked.
    const std::vector<TextCase> cases = {
        {"<a href=\"&#106;avascript:f()\">x</a>", "<a>x</a>"},
        {"<a href=\"&#x6A;ava&Tab;script&colon;f()\">x</a>", "<a>x</a>"},
        {"<a href=\"java\tscript:f()\">x</a>", "<a>x</a>"},
        {"<a href=\" \n JAVASCRIPT:f()\">x</a>", "<a>x</a>"},
        {"<a href=\"VBScript:f()\">x</a>", "<a>x</a>"},
        {"<a href=\"data:text/html,&lt;script&gt;f()&lt;/script&gt;\">x</a>", "<a>x</a>"},
        {"<img src=\"data:image/svg+xml;base64,PHN2Zz4=\" alt=\"a\">", "<img alt=\"a\" />"},
        {"<img src=\"data:image/png;base64,iVBO\" alt=\"a\">",
         "<img src=\"data:image/png;base64,iVBO\" alt=\"a\" />"},
        {"<a href=\"https://example.com/javascript:x\">x</a>",
         "<a href=\"https://example.com/javascript:x\">x</a>"},
        // A stray quote outside any value does not hide the script that follows.
        {"<p>it\"s <b class=x\">y</b></p><script>f()</script>z", "<p>it\"s <b class=\"x&quot;\">y</b></p>z"},
        {"<p>a</p><SCRIPT type=x>f()</script><p>b</p>", "<p>a</p><p>b</p>"},
        {"<img src=\"a.png\" ONERROR=\"f()\" onload=f()>", "<img src=\"a.png\" />"},
        {"<iframe src=\"x.html\"></iframe><object data=\"x.swf\"><p>o</p></object><embed src=\"x\">t", "t"},
        {"<form action=\"/go\"><input name=\"q\"><button formaction=\"javascript:f()\">b</button></form>t",
         "t"},
        {"<svg><script>f()</script><a xlink:href=\"javascript:f()\"><circle r=\"1\"/></a></svg>",
         "<svg xmlns=\"http://www.w3.org/2000/svg\"><a><circle r=\"1\"/></a></svg>"},
        {"<svg><a><set attributeName=\"href\" to=\"javascript:f()\"/>x</a></svg>",
         "<svg xmlns=\"http://www.w3.org/2000/svg\"><a>x</a></svg>"},
        {"<math><mi href=\"javascript:f()\">x</mi></math>",
         "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi></math>"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(fix_xhtml(input), expected) << input;
}

TEST(StripInvalidXmlChars, RemovesCharactersXmlForbids) {
    // The literal is split after \x01 because a hex escape takes in as many hex digits as follow,
    // and "b" is one. Tab, line feed and carriage return are the control characters below U+0020
    // that XML 1.0 allows, and the character above U+FFFF must come through whole.
    EXPECT_EQ(strip_invalid_xml_chars("a\x01"
                                      "b\uFFFF"
                                      "c\t\n\r"
                                      "\U0001F600"
                                      "\uFFFE"),
              "abc\t\n\r\U0001F600");
}

// Unlike the fix_xhtml rows, these keep the img tag without a closing slash, so the result is
// still HTML. A script tag inside a comment is left as it stands, and a bare "<" is escaped while
// an existing "&lt;" is not escaped twice.
TEST(RemoveActiveContent, RemovesWhatRunsFromTheParsedText) {
    const std::vector<TextCase> cases = {
        {"<p class='a'  id=b>t</p>", "<p class=\"a\" id=\"b\">t</p>"},
        {"<img src=\"x.png\" onload=\"f()\" alt=\"a > b\">", "<img src=\"x.png\" alt=\"a &gt; b\">"},
        {"<a href=\"java\nscript:f()\" title=t>x</a>", "<a title=\"t\">x</a>"},
        {"<a HREF='  javascript:f()'>x</a>", "<a>x</a>"},
        {"<a href=\"&#106;avascript:f()\">x</a>", "<a>x</a>"},
        {"a<SCRIPT type=x>f()</script>b", "ab"},
        {"<!-- <script> -->x", "<!-- <script> -->x"},
        {"1 < 2 &lt; 3", "1 &lt; 2 &lt; 3"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(remove_active_content(input), expected) << input;
}

// A two-character underline is not a heading. Blank lines after a rewritten heading shrink to one
// line break, and a heading at the very end keeps none. In the tilde row three tildes must not
// close a fence opened with four; otherwise the "====" below them could be taken for an underline.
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

// Entities are decoded once: "&amp;amp;" gives "&amp;", not "&", and "&quot;" stays as written. An
// empty title element still counts as a title and gives an empty string, so the file stem is used
// just when the element is absent.
TEST(HtmlChapterTitle, TakesTheTitleElementElseTheFileStem) {
    struct Case {
        std::string html;
        // A path ending in a slash, such as "/w/", has an empty stem, and that is the row that
        // reaches the last fallback, "Chapter".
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
