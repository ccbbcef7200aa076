#include "engine/html/active_content.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "book_reader.hpp"
#include "common/ascii_text.hpp"
#include "conversion_run.hpp"
#include "engine/ebook_processor.hpp"
#include "engine/tabs/tabs.hpp"
#include "epub_check.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kPngDataUrl =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAAAXNSR0IArs4c6QAAAAxJREFUCJljOCGnAQACwAEPj12sDwAAAABJRU5E"
    "rkJggg==";

// Pages that try to carry something that runs into a book, each in another disguise.
const std::vector<std::string> kHostileFragments = {
    "<p>a <a href=\"&#106;avascript:steal()\">reference</a></p>",
    "<p>b <a href=\"&#x6A;ava&Tab;script&colon;steal()\">named references</a></p>",
    "<p>c <a href=\"java\tscript:steal()\">tab</a> <a href=\"JAVASCRIPT:steal()\">upper</a></p>",
    "<p>d <a href=\"  vbscript:steal()\">vb</a> <a href=\"data:text/html;base64,PHNjcmlwdD4=\">data</a></p>",
    "<p>e it\"s <b class=x\">stray quote</b></p><script>steal()</script><p>after</p>",
    "<p>f <img src=\"p.png\" onerror=\"steal()\" alt=\"x\"> <span OnMouseOver=\"steal()\">over</span></p>",
    "<iframe src=\"https://example.com/\"></iframe><object data=\"x.swf\"></object><embed src=\"x.swf\">"
    "<form action=\"javascript:steal()\"><input name=\"q\"></form><p>g</p>",
    "<svg width=\"10\" height=\"10\"><script>steal()</script><a xlink:href=\"javascript:steal()\">"
    "<circle r=\"1\"/></a></svg><p>h</p>",
    "<p>i <img src=\"p.png\" alt=\"image loading=lazy\" title='data-x=\"1\"' loading=\"lazy\" "
    "data-src=\"y.png\"></p>",
    "<svg width=\"10\" height=\"10\"><a xml:href=\"javascript:steal()\"><circle r=\"1\"/></a></svg><p>j</p>",
};

void expect_nothing_runs(const std::string& book) {
    for (const auto& [name, text] : testing::book_contents(book)) {
        const std::string lower = quirevane::common::lower_ascii(text);
        for (const char* active : {"<script", "javascript:", "vbscript:", "data:text", "steal()", "<iframe",
                                   "<object", "<embed", "<form", "onerror", "onmouseover"}) {
            EXPECT_THAT(lower, Not(HasSubstr(active))) << name;
        }
    }
    const auto report = quirevane::test_support::run_epubcheck(book);
    ASSERT_TRUE(report.ran) << report.output;
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
    EXPECT_THAT(quirevane::test_support::xml_problems_in_epub(book), IsEmpty());
}

TEST(ActiveContentInBooks, NoTabChapterCarriesWhatRuns) {
    testing::ConversionRun run(false);
    std::vector<TabInfo> tabs;
    for (std::size_t i = 0; i < kHostileFragments.size(); ++i) {
        tabs.push_back({"Tab " + std::to_string(i + 1),
                        "https://example.com/" + std::to_string(i),
                        kHostileFragments[i],
                        {ImageInfo{.url = "p.png", .data = kPngDataUrl}}});
    }
    const auto output = convert_tabs(tabs, "Hostile tabs", run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    expect_nothing_runs(output->epub_path);
}

TEST(ActiveContentInBooks, NoMarkdownChapterCarriesWhatRuns) {
    testing::ConversionRun run(false);
    std::string markdown;
    for (std::size_t i = 0; i < kHostileFragments.size(); ++i) {
        markdown += "# Part " + std::to_string(i + 1) + "\n\n" + kHostileFragments[i] + "\n\n";
        markdown += "[link](javascript:steal()) and [other](<JaVaScRiPt:steal()>)\n\n";
    }
    const auto file = run.scratch.path() / "book.md";
    testing::write_file(run.scratch.path() / "p.png",
                        testing::read_text(std::filesystem::path(QUIREVANE_TEST_DATA) / "pixel.png"));
    testing::write_file(file, markdown);
    const auto book = convert_markdown_file_to_epub(file, "Hostile text", "hostile.epub", false, run.config);
    ASSERT_TRUE(book.has_value()) << display_converter_error(book.error());
    expect_nothing_runs(*book);
    // Attribute-like text inside a value stays where it is.
    const auto contents = testing::book_contents(*book);
    EXPECT_THAT(contents.at("OEBPS/chapter_009.xhtml"), HasSubstr("alt=\"image loading=lazy\""));
}

TEST(ActiveUrl, JudgesTheSchemeAsABrowserReadsIt) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"javascript:f()", true},
        {" \t\nJaVaScRiPt:f()", true},
        {"java\x01script:f()", true},
        {"vbscript:f()", true},
        {"data:text/html,x", true},
        {"data:image/svg+xml,<svg/>", true},
        {"DATA:image/png;base64,AAAA", false},
        {"data:image/webp,AAAA", false},
        {"data:image/pngx,AAAA", true},
        {"https://example.com/javascript:x", false},
        {"images/a.png", false},
        {"", false},
    };
    for (const auto& [value, active] : cases) EXPECT_EQ(is_active_url(value), active) << value;
}

}  // namespace
}  // namespace converter_core
