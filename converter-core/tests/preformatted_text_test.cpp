// Preformatted text through both roads of a web book, the fetched page (article extraction and
// all) and the browser tab: the chapter's code block shows the lines a browser shows.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "book_reader.hpp"
#include "conversion_run.hpp"
#include "engine/tabs/tabs.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "epub_check.hpp"
#include "page_server.hpp"
#include "preformatted_shapes.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;

// One row of the shared case list. Both tests feed `html` to a conversion and look for `shown` in
// the finished chapter, so a new row is checked on both roads.
struct PreformattedCase {
    std::string name;
    std::string html;   // the preformatted element as the page writes it
    // Matched as a substring, so a row may give only part of the block: the one with a language
    // class leaves out the opening tags and starts at the code's first line.
    std::string shown;  // in the chapter: its code block
};

// The order is part of the contract: a case's index decides which chapter is searched for it. The
// list is built once, on the first call, and every caller gets the same one.
const std::vector<PreformattedCase>& preformatted_cases() {
    static const std::vector<PreformattedCase> cases = {
        {"two breaks in a row", "<pre>alpha<br><br>bravo</pre>", "<pre><code>alpha\n\nbravo\n</code></pre>"},
        {"three breaks, then one", "<pre>alpha<br><br><br>bravo<br>charlie</pre>",
         "<pre><code>alpha\n\n\nbravo\ncharlie\n</code></pre>"},
        {"lines as blocks inside the code element",
         "<pre><code class=\"language-c\">#include &lt;emscripten.h&gt;<div>EMSCRIPTEN_KEEPALIVE</div>"
         "<div>int main() { return 0; }</div></code></pre>",
         "#include &lt;emscripten.h&gt;\nEMSCRIPTEN_KEEPALIVE\nint main() { return 0; }\n</code></pre>"},
        {"paragraphs and list items", "<pre><p>first</p><p>second</p><ul><li>third</li></ul>fourth</pre>",
         "<pre><code>first\nsecond\nthird\nfourth\n</code></pre>"},
        {"an empty line written as a block", "<pre><div>alpha</div><div><br></div><div>bravo</div></pre>",
         "<pre><code>alpha\n\nbravo\n</code></pre>"},
        {"a break or a line end before a block", "<pre>alpha<br><div>bravo</div>charlie\n<p>delta</p></pre>",
         "<pre><code>alpha\nbravo\ncharlie\ndelta\n</code></pre>"},
        {"indentation and blank lines of the text",
         "<pre><code>if (x) {\n    y();\n\n    z();\n}<div>    w();</div></code></pre>",
         "<pre><code>if (x) {\n    y();\n\n    z();\n}\n    w();\n</code></pre>"},
    };
    // Joins the rows written by hand with the generated ones: 7 here, 54 tables (6 ways, 3 row
    // counts, 3 column counts) and 53 line break shapes, 114 chapters in all.
    static const std::vector<PreformattedCase> with_shapes = [] {
        std::vector<PreformattedCase> all = cases;
        std::vector<testing::PreformattedShape> shapes = testing::table_shapes();
        for (auto& shape : testing::line_break_shapes()) shapes.push_back(std::move(shape));
        // A shape's code comes without its last line end, which is put back here: "x<br>y" has the
        // code "x\ny" and is expected as "x\ny\n" between the tags. The shapes' texts hold no
        // character that needs escaping, so they go in as they are.
        for (const auto& shape : shapes)
            all.push_back({shape.name, shape.html, "<pre><code>" + shape.code + "\n</code></pre>"});
        return all;
    }();
    return with_shapes;
}

// A page whose article is plain text around the preformatted element.
std::string article_around(const std::string& preformatted) {
    std::string words;
    for (int i = 0; i < 3; ++i)
        words +=
            "<p>The harbour wakes early, with gulls, nets and the smell of tar, and the boats go out one by "
            "one while the town is still asleep.</p>";
    // The same three paragraphs go before and after, so the element stands in the middle of the
    // article and not at its edge.
    return "<!DOCTYPE html><html><head><title>Code</title></head><body><article><h1>Code</h1>" + words +
           preformatted + words + "</article></body></html>";
}

// Returns the entry from its body tag on, so nothing in the head can match. A missing entry gives
// an empty string, which fails the caller's search; an entry that is found must have a body tag,
// since `substr` throws without one.
std::string chapter_body(const std::filesystem::path& book, const std::string& entry) {
    for (const auto& found : testing::read_book(book)) {
        if (found.name == entry) return found.content.substr(found.content.find("<body"));
    }
    return {};
}

// The book passes epubcheck, and chapter i + 1 shows case i's code block.
void expect_every_case_shown(const std::filesystem::path& book) {
    const auto report = quirevane::test_support::run_epubcheck(book);
    // Ends only this helper, not the test that called it.
    ASSERT_TRUE(report.ran) << report.output;
    EXPECT_EQ(report.fatals + report.errors + report.warnings, 0) << report.output;
    for (std::size_t i = 0; i < preformatted_cases().size(); ++i) {
        const PreformattedCase& c = preformatted_cases()[i];
        // Index 0 is looked up in chapter_001.xhtml. A mismatch is reported under the case's name
        // and the loop goes on, so one run lists every case that fails.
        EXPECT_THAT(chapter_body(book, fmt::format("OEBPS/chapter_{:03}.xhtml", i + 1)), HasSubstr(c.shown))
            << c.name;
    }
}

TEST(PreformattedText, AFetchedPageKeepsEveryLineOfItsPreformattedText) {
    quirevane::test_support::PageServer server;
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < preformatted_cases().size(); ++i) {
        const std::string path = fmt::format("/code/{}", i);
        server.page(path, article_around(preformatted_cases()[i].html));
        // Added in case order, which the chapter numbers must follow.
        urls.push_back(server.url(path));
    }
    testing::ConversionRun run(false);
    const auto output = convert_urls(urls, "Code pages", nullptr, run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    for (const auto& result : output->url_results) EXPECT_TRUE(result.success) << result.url;
    expect_every_case_shown(output->epub_path);
}

TEST(PreformattedText, ATabKeepsEveryLineOfItsPreformattedText) {
    std::vector<TabInfo> tabs;
    // Every tab has the same address, so the numbering holds only if each tab still becomes a
    // chapter of its own.
    for (const PreformattedCase& c : preformatted_cases())
        tabs.push_back({c.name, "https://example.com/code", "<p>Before.</p>" + c.html + "<p>After.</p>", {}});
    testing::ConversionRun run(false);
    const auto output = convert_tabs(tabs, "Code tabs", run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    expect_every_case_shown(output->epub_path);
}

}  // namespace
}  // namespace converter_core
