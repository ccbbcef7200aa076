#include "html_to_markdown.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "markdown_renderer.hpp"

namespace converter_core {
namespace {

struct TextCase {
    std::string html;
    std::string markdown;
};

TEST(HtmlToMarkdown, WritesThePlainStructureOfThePage) {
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
        {"<p><del>old</del> <s>older</s></p>", "~~old~~ ~~older~~\n"},
        {"<hr>", "* * *\n"},
        {"<table><tr><th>H1</th><th>H2</th></tr><tr><td>a|b</td><td>c</td></tr></table>",
         "| H1 | H2 |\n| --- | --- |\n| a\\|b | c |\n"},
        {"<table><tr><td>only</td><td>data</td></tr></table>", "|  |  |\n| --- | --- |\n| only | data |\n"},
        {"<div><p>a</p>loose <i>text</i><p>b</p></div>", "a\n\nloose *text*\n\nb\n"},
        {"<dl><dt>Term</dt><dd>Def</dd></dl>", "**Term**\n\nDef\n"},
        {"<p><strong> spaced </strong>word</p>", "**spaced** word\n"},
    };
    for (const auto& [html, markdown] : cases) EXPECT_EQ(html_to_markdown(html), markdown) << html;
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
    EXPECT_EQ(render_markdown(html_to_markdown("<p>*a* &amp;copy; &lt;i&gt;</p>"), RawHtml::Omit),
              "<p>*a* &amp;copy; &lt;i&gt;</p>\n");
}

TEST(HtmlToMarkdown, DropsWhatABookCannotHoldAndKeepsLinkTextOfUnusableTargets) {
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

}  // namespace
}  // namespace converter_core
