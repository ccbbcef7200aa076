/*
 * Converts small pieces of HTML to Markdown and either compares the text exactly or renders it
 * back to HTML and looks for fragments. The exact tables fix the written form: structure, spacing,
 * preformatted lines, escaping and dropped content. The round trips pass the output of
 * html_to_markdown to render_markdown, which catches Markdown that looks right but reads back as
 * something else. The raw HTML mode matters there, because elements without a Markdown form, such
 * as sup and dl, are written as tags and must come through the renderer.
 */
#include "engine/markdown/html_to_markdown.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/markdown/markdown_renderer.hpp"
#include "preformatted_shapes.hpp"

namespace converter_core {
namespace {

// A page fragment and the whole Markdown text expected for it, including the final line break.
struct TextCase {
    std::string html;
    std::string markdown;
};

TEST(HtmlToMarkdown, WritesThePlainStructureOfThePage) {
    // Delimiters depend on what they enclose: text holding three backticks gets a fence of four,
    // and inline code holding one backtick gets two. An ordered list counts on from its start
    // value, so 3 gives 3 and 4. A table without header cells still gets an empty header row,
    // because a pipe table cannot begin without one. Relative picture addresses are kept, with a
    // space written as %20.
    const std::vector<TextCase> cases = {
        {"<h1>Title</h1><p>Para <b>bold</b> and <em>it</em>.</p>", "# Title\n\nPara **bold** and *it*.\n"},
        {"<h3>Deep</h3>", "### Deep\n"},
        {"<p>  lots   of\n space  </p>", "lots of space\n"},
        {"<p>line<br>break</p>", "line\\\nbreak\n"},
        {"<ul><li>a</li><li>b<ul><li>c</li></ul></li></ul>", "- a\n- b\n  - c\n"},
        {"<ol start=\"3\"><li>x</li><li>y</li></ol>", "3. x\n4. y\n"},
        {"<ul><li><input type=\"checkbox\" checked> done</li><li><input type=checkbox> open</li></ul>",
         "- [x] done\n- [ ] open\n"},
        {"<blockquote><p>q1</p><p>q2</p></blockquote>", "> q1\n>\n> q2\n"},
        {"<pre><code class=\"language-cpp\">int a;\n\nint b;\n</code></pre>",
         "```cpp\nint a;\n\nint b;\n```\n"},
        {"<pre>has ``` fence</pre>", "````\nhas ``` fence\n````\n"},
        {"<p>use <code>a`b</code></p>", "use ``a`b``\n"},
        {"<p><a href=\"https://x.test/p?a=1&amp;b=(2)\" title=\"T\">link</a></p>",
         "[link](https://x.test/p?a=1&b=\\(2\\) \"T\")\n"},
        {"<p><img src=\"images/a b.png\" alt=\"A [x]\"></p>", "![A \\[x\\]](images/a%20b.png)\n"},
        {"<p><del>old</del> <s>older</s></p>", "~~old~~ <s>older</s>\n"},
        {"<hr>", "* * *\n"},
        {"<table><tr><th>H1</th><th>H2</th></tr><tr><td>a|b</td><td>c</td></tr></table>",
         "| H1 | H2 |\n| --- | --- |\n| a\\|b | c |\n"},
        {"<table><tr><td>only</td><td>data</td></tr></table>", "|  |  |\n| --- | --- |\n| only | data |\n"},
        {"<div><p>a</p>loose <i>text</i><p>b</p></div>", "a\n\nloose *text*\n\nb\n"},
        {"<dl><dt>Term</dt><dd>Def</dd></dl>",
         "<dl>\n\n<dt>\n\nTerm\n\n</dt>\n\n<dd>\n\nDef\n\n</dd>\n\n</dl>\n"},
        {"<p><strong> spaced </strong>word</p>", "**spaced** word\n"},
    };
    for (const auto& [html, markdown] : cases) EXPECT_EQ(html_to_markdown(html), markdown) << html;
}

// The white space at the edges of inline elements stands outside them, one space between two words
// whatever element holds it, and a line break or the page's own no-break space stays.
TEST(HtmlToMarkdown, KeepsTheSpaceAtTheEdgesOfInlineElements) {
    // A space just inside a link moves in front of its bracket, and when the text before it
    // already ends in a space the two become one. A link holding nothing but a space leaves that
    // space and no link. The no-break space is not collapsed, but it also moves outside the link
    // text. Rows with unusable or missing targets show that the space survives when the link
    // itself is dropped.
    const std::vector<TextCase> cases = {
        {"<p>a<a href=\"https://x.test/\"> b</a>c</p>", "a [b](https://x.test/)c\n"},
        {"<p>a <a href=\"https://x.test/\"> b </a> c</p>", "a [b](https://x.test/) c\n"},
        {"<p><a href=\"https://x.test/\">a</a><a href=\"https://y.test/\"> b</a></p>",
         "[a](https://x.test/) [b](https://y.test/)\n"},
        {"<p>a<a href=\"https://x.test/\"> </a>b</p>", "a b\n"},
        {"<p>a<a href=\"other.html\"> b</a><a> c</a><span> d</span></p>", "a b c d\n"},
        {"<p>a<sup> 2</sup> <mark> m </mark>b</p>", "a <sup>2</sup> <mark>m</mark> b\n"},
        {"<p>a<em> <a href=\"https://x.test/\"> b</a></em></p>", "a <em>[b](https://x.test/)</em>\n"},
        {"<p>a<a href=\"https://x.test/\"><br>b</a></p>", "a\\\n[b](https://x.test/)\n"},
        {"<p>a<a href=\"https://x.test/\">\u00a0b</a></p>", "a\u00a0[b](https://x.test/)\n"},
        {"<h2>a<a href=\"https://x.test/\"> b</a></h2><ul><li>c<a> d</a></li></ul>",
         "## a [b](https://x.test/)\n\n- c d\n"},
        {"<table><tr><th>h</th></tr><tr><td>a<a> b</a></td></tr></table>", "| h |\n| --- |\n| a b |\n"},
    };
    for (const auto& [html, markdown] : cases) EXPECT_EQ(html_to_markdown(html), markdown) << html;
}

// Every <br> is a line break, and a block inside the preformatted text (or its code element)
// stands on lines of its own without adding a blank line the text does not have.
TEST(HtmlToMarkdown, PreformattedTextKeepsTheLinesABrowserShows) {
    // A block starts a new line only if the text is not already at the start of one. In the third
    // row the div holding just a line break therefore gives one empty line between a and b, not
    // two, and the empty paragraph in the fourth row gives none. Table cells are joined by a tab
    // and rows by a line break, with the space inside a cell kept.
    const std::vector<TextCase> cases = {
        {"<pre>alpha<br><br>bravo</pre>", "```\nalpha\n\nbravo\n```\n"},
        {"<pre><code class=\"language-c\">#include &lt;a.h&gt;<div>KEEP</div><div>int b;</div></code></pre>",
         "```c\n#include <a.h>\nKEEP\nint b;\n```\n"},
        {"<pre><div>a</div><div><br></div><div>b</div></pre>", "```\na\n\nb\n```\n"},
        {"<pre><p>a</p><p></p><ul><li>b</li><li>c</li></ul>d</pre>", "```\na\nb\nc\nd\n```\n"},
        {"<pre>a<br><div>b</div>c\n<p>d</p></pre>", "```\na\nb\nc\nd\n```\n"},
        {"<pre><table><tr><td>1 </td><td>x</td></tr><tr><td>2 </td><td>y</td></tr></table></pre>",
         "```\n1 \tx\n2 \ty\n```\n"},
    };
    for (const auto& [html, markdown] : cases) EXPECT_EQ(html_to_markdown(html), markdown) << html;
}

// Tables inside preformatted text and line breaks at its edges, in every shape generated.
TEST(HtmlToMarkdown, PreformattedTablesAndLeadingBreaksShowAsInABrowser) {
    // Both generated sets go into one list because they obey the same rule: the shape's code,
    // fenced and without a language, is the entire output. The shape's name identifies it when a
    // check fails.
    std::vector<testing::PreformattedShape> shapes = testing::table_shapes();
    for (auto& shape : testing::line_break_shapes()) shapes.push_back(std::move(shape));
    for (const auto& shape : shapes)
        EXPECT_EQ(html_to_markdown(shape.html), "```\n" + shape.code + "\n```\n") << shape.name;
}

TEST(HtmlToMarkdown, EscapesTextSoNothingInItReadsAsMarkdown) {
    const std::vector<TextCase> cases = {
        {"<p>*not* _em_ [x](y) `c` &lt;b&gt; a|b ~~s~~ &amp;copy;</p>",
         "\\*not\\* \\_em\\_ \\[x\\](y) \\`c\\` \\<b\\> a\\|b \\~\\~s\\~\\~ \\&copy;\n"},
        {"<p># not heading</p>", "\\# not heading\n"},
        {"<p>- not list</p><p>1. not ordered</p><p>=== not underline</p>",
         "\\- not list\n\n1\\. not ordered\n\n\\=== not underline\n"},
        {"<h2>Sets {a, b} {#id}</h2>", "## Sets \\{a, b\\} \\{\\#id\\}\n"},
    };
    for (const auto& [html, markdown] : cases) EXPECT_EQ(html_to_markdown(html), markdown) << html;
    // The round trip gives the text back.
    EXPECT_EQ(render_markdown(html_to_markdown("<h2>Sets {#id}</h2>"), RawHtml::Omit),
              "<h2>Sets {#id}</h2>\n");
    // Asterisks, a character reference and a tag that the page showed as plain text must come back
    // as plain text, not as emphasis, a symbol or an element.
    EXPECT_EQ(render_markdown(html_to_markdown("<p>*a* &amp;copy; &lt;i&gt;</p>"), RawHtml::Omit),
              "<p>*a* &amp;copy; &lt;i&gt;</p>\n");
    // Code side by side with code is one code span: two fences side by side would be one run.
    EXPECT_EQ(
        render_markdown(html_to_markdown("<p>file <code>\\\\</code><code>(</code> row</p>"), RawHtml::Omit),
        "<p>file <code>\\\\(</code> row</p>\n");
}

TEST(HtmlToMarkdown, DropsWhatABookCannotHoldAndKeepsLinkTextOfUnusableTargets) {
    // Scripts, styles, forms, frames and drawings go together with their content, so a page
    // holding nothing else gives an empty string without even a line break. A link with an
    // unusable target loses the target but keeps its words, whereas a picture with such an address
    // also loses its alternative text. Fragment and relative links count as unusable here; mailto
    // is kept.
    const std::vector<TextCase> cases = {
        {"<p>a<script>evil()</script><style>p{}</style>b</p>", "ab\n"},
        {"<p><a href=\"javascript:alert(1)\">click</a></p>", "click\n"},
        {"<p><a href=\"#section\">jump</a> <a href=\"other.html\">rel</a></p>", "jump rel\n"},
        {"<p><img src=\"javascript:x\" alt=\"a\">t</p>", "t\n"},
        {"<form><input name=q><button>Go</button></form><p>kept</p>", "kept\n"},
        {"<iframe src=\"https://x.test\"></iframe><svg><text>s</text></svg>", ""},
        {"<p><a href=\"mailto:a@x.test\">mail</a></p>", "[mail](mailto:a@x.test)\n"},
    };
    for (const auto& [html, markdown] : cases) EXPECT_EQ(html_to_markdown(html), markdown) << html;
}

// Expectations for a round trip, given as fragments of the rendered HTML, so a row does not depend
// on the markup around the part it is about.
struct RenderCase {
    std::string html;
    std::vector<std::string> present;
    // Mostly signs of a failed conversion: a leftover asterisk means that emphasis was read as
    // text, and a leftover backslash that a line break was.
    std::vector<std::string> absent;
};

// Through Markdown and back, as a web chapter goes: the page's structure survives.
TEST(HtmlToMarkdown, RoundTripKeepsBreaksEmphasisTablesAndListedMarkup) {
    // Emphasis is the delicate part: CommonMark does not open it when the asterisks are followed
    // by white space, or when they stand between a letter and punctuation. The rows with no-break
    // and ideographic spaces and with Japanese brackets would therefore show bare asterisks if the
    // markers were simply put around the text. In table cells a pipe must not split the cell, so
    // it becomes %7C in an address and still reads as a pipe in code. A table without header cells
    // must not come back with an empty head.
    const std::vector<RenderCase> cases = {
        {"<pre>int a;<br>int b;</pre>", {"<pre><code>int a;\nint b;\n</code></pre>"}, {}},
        {"<h2>Designed to<br>be redesigned</h2>", {"<h2>Designed to be redesigned</h2>"}, {"\\"}},
        {"<p>means<em> </em>predictable</p>", {"means predictable"}, {"*"}},
        {"<p>a<strong>\u00a0bold\u00a0</strong>b</p>", {"a\u00a0<strong>bold</strong>\u00a0b"}, {"**"}},
        {"<p>x<strong>\u3000x</strong></p>", {"<strong>x</strong>"}, {"**"}},
        {"<p><em>a</em><em>b</em> <strong>c</strong><em>d</em></p>",
         {"<em>a</em><em>b</em> <strong>c</strong><em>d</em>"},
         {"*"}},
        {"<p>\u306f<strong>\u300c\u91cd\u8981\u300d</strong>\u3067\u3059</p>",
         {"<strong>\u300c\u91cd\u8981\u300d</strong>"},
         {"**"}},
        {"<table><tr><th>h</th></tr><tr><td><img src=\"images/a|b.png\" alt=\"x|y\"> "
         "<code>p|q</code></td></tr></table>",
         {"images/a%7Cb.png", "alt=\"x|y\"", "<code>p|q</code>"},
         {"<td>p"}},
        {"<table><tr><th>o</th></tr><tr><td>cell<table><tr><td>in1</td></tr><tr><td>in2</td></tr></table></"
         "td></tr>"
         "</table>",
         {"<td>cell</td>", "<td>in1</td>", "<td>in2</td>"},
         {"in1 in2"}},
        {"<table><tr><td>a</td><td>b</td></tr></table>", {"<tbody>", "<td>a</td>"}, {"<thead>", "<th>"}},
        {"<p>km<sup>2</sup> H<sub>2</sub>O <q>x</q> <abbr title=\"World Wide\">W</abbr> <cite>c</cite> "
         "<small>s</small> <mark>m</mark></p>",
         {"km<sup>2</sup>", "H<sub>2</sub>O", "<q>x</q>", "<abbr title=\"World Wide\">W</abbr>",
          "<cite>c</cite>", "<small>s</small>", "<mark>m</mark>"},
         {}},
        {"<figure><img src=\"images/a.png\" alt=\"a\"><figcaption>Cap <b>b</b></figcaption></figure>",
         {"<figure>", "<img src=\"images/a.png\" alt=\"a\" />", "<figcaption>", "Cap <strong>b</strong>",
          "</figure>"},
         {}},
        {"<dl><dt>Term</dt><dd>Def</dd></dl>", {"<dl>", "<dt>", "Term", "<dd>", "Def", "</dl>"}, {}},
        {"<p>so <math display=\"block\" onclick=\"x()\"><msup><mi>x</mi><mn>2</mn></msup><mo>&lt;</mo>"
         "<annotation-xml><p>no</p></annotation-xml></math></p>",
         {"<math xmlns=\"http://www.w3.org/1998/Math/MathML\" "
          "display=\"block\"><msup><mi>x</mi><mn>2</mn></msup>"
          "<mo>&lt;</mo></math>"},
         {"onclick", "no"}},
        {"<ul>loose <b>text</b><li>a</li></ul>", {"<li>loose <strong>text</strong></li>", "<li>a</li>"}, {}},
        {"<p>An <u>u</u> <ins>i</ins> <kbd>Ctrl</kbd>+<kbd>*</kbd> <var>n</var> <samp>ok</samp></p>",
         {"<u>u</u>", "<ins>i</ins>", "<kbd>Ctrl</kbd>+<kbd>*</kbd>", "<var>n</var>", "<samp>ok</samp>"},
         {"<code>"}},
        // Blocks inside inline elements stay blocks; the text around them goes on as before.
        {"<div>lead <span>in <b><p>inner</p></b> tail</span></div>",
         {"<p>lead in</p>", "<p>inner</p>", "<p>tail</p>"},
         {"lead in inner"}},
        {"<ul><li><span><p>one</p><p>two</p></span></li></ul>", {"<p>one</p>", "<p>two</p>"}, {"one two"}},
        {"<p dir=\"RTL\">right</p><div dir=\"sideways\">none</div>",
         {"<div dir=\"rtl\">\n<p>right</p>\n</div>", "<p>none</p>"},
         {"sideways"}},
        {"<div lang=\"he\" dir=\"rtl\"><p>right</p></div><p lang=\"fr\">gauche</p><p lang=\"en_GB\">none</p>",
         {"<div xml:lang=\"he\" lang=\"he\" dir=\"rtl\">\n<p>right</p>\n</div>",
          "<div xml:lang=\"fr\" lang=\"fr\">\n<p>gauche</p>\n</div>", "<p>none</p>"},
         {"en_GB"}},
        // Nesting the book's XHTML cannot hold is repaired.
        {"<dl><dt><h3>Heading term</h3></dt><dd>d</dd></dl>", {"<dt>\n<p>Heading term</p>"}, {"<h3>"}},
        {"<dl><dd>first</dd><div><dt>t</dt><dd>d</dd></div>loose</dl>",
         {"<dl>\n<dt>\n</dt>\n<dd>\n<p>first</p>\n</dd>", "<dd>\n<p>d</p>\n<p>loose</p>\n</dd>\n</dl>"},
         {"<div"}},
        {"<figure><figcaption>one</figcaption><img src=\"images/a.png\" alt=\"\"><figcaption>two</figcaption>"
         "</figure>",
         {"<p><img src=\"images/a.png\" alt=\"\" "
          "/></p>\n<figcaption>\n<p>one</p>\n<p>two</p>\n</figcaption>"},
         {}},
    };
    for (const auto& c : cases) {
        // The Listed mode is needed because several rows expect elements that Markdown can carry
        // just as raw tags, such as figure, math and a div with a direction.
        const std::string html = render_markdown(html_to_markdown(c.html), RawHtml::Listed);
        for (const auto& text : c.present) EXPECT_THAT(html, ::testing::HasSubstr(text)) << c.html;
        for (const auto& text : c.absent)
            EXPECT_THAT(html, ::testing::Not(::testing::HasSubstr(text))) << c.html;
    }
}

TEST(RenderMarkdown, ListedRawHtmlLetsThroughOnlyTheListWithItsAttributes) {
    // The input is written by hand instead of coming from html_to_markdown, so it can hold tags
    // the converter would not write. The round trips above let a div through for its language or
    // direction; here neither the plain div nor the one that adds onclick to lang may appear. For
    // the script, its text must be gone as well as its tag.
    const std::string html = render_markdown(
        "a <span>b</span> <sup onclick=\"x()\">c</sup> <sup>d</sup> <abbr "
        "title=\"t\">e</abbr>\n\n<div>x</div>\n\n<div lang=\"fr\" onclick=\"x()\">y</div>\n\n"
        "<script>evil()</script>\n",
        RawHtml::Listed);
    EXPECT_THAT(html, ::testing::HasSubstr("<sup>d</sup>"));
    EXPECT_THAT(html, ::testing::HasSubstr("<abbr title=\"t\">e</abbr>"));
    for (std::string_view absent : {"<span", "onclick", "<div", "<script", "evil"})
        EXPECT_THAT(html, ::testing::Not(::testing::HasSubstr(std::string(absent))));
}

}  // namespace
}  // namespace converter_core
