// Ruby annotations through both roads: the reading stays above its base text as <ruby>, <rt> and
// <rp>, in paragraphs, headings, links, emphasis and tables; shapes XHTML does not allow are
// mended without losing a word, and the book passes epubcheck.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checked_book_text.hpp"
#include "conversion_run.hpp"
#include "engine/tabs/tabs.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "page_server.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct RubyCase {
    std::string name;
    std::string html;    // a piece of the page
    std::string markup;  // what the chapter's body holds of it
    std::string absent;  // what it must not hold: the base and its reading run together; or empty
};

const std::vector<RubyCase>& ruby_cases() {
    static const std::vector<RubyCase> cases = {
        {"without rp in a paragraph", "<p>春は<ruby>花見<rt>はなみ</rt></ruby>に行く。</p>",
         "春は<ruby>花見<rt>はなみ</rt></ruby>に行く。", "花見はなみ"},
        {"with rp", "<p>夏は<ruby>花火<rp>(</rp><rt>はなび</rt><rp>)</rp></ruby>を見る。</p>",
         "夏は<ruby>花火<rp>(</rp><rt>はなび</rt><rp>)</rp></ruby>を見る。", "花火(はなび)"},
        {"in a heading", "<h2><ruby>漢字<rt>かんじ</rt></ruby>の話</h2>",
         "<ruby>漢字<rt>かんじ</rt></ruby>の話</h", "漢字かんじ"},
        {"a reading per character", "<p><ruby>東<rt>とう</rt>京<rt>きょう</rt></ruby>へ。</p>",
         "<ruby>東<rt>とう</rt>京<rt>きょう</rt></ruby>へ。", "東とう京きょう"},
        {"in emphasis inside a link",
         "<p><a "
         "href=\"https://example.com/osaka\"><strong><ruby>大阪<rt>おおさか</rt></ruby></strong></a>まで。</"
         "p>",
         "<ruby>大阪<rt>おおさか</rt></ruby>", "大阪おおさか"},
        {"in a table cell",
         "<table><tr><th>語</th></tr><tr><td><ruby>表<rt>ひょう</rt></ruby></td></tr></table>",
         "<td><ruby>表<rt>ひょう</rt></ruby></td>", "表ひょう"},
        // Shapes the book's XHTML does not allow, kept as near as it allows.
        {"base in rb and readings in rtc",
         "<p><ruby><rb>明日</rb><rtc><rt>あした</rt></rtc></ruby>また。</p>",
         "<ruby>明日<rt>あした</rt></ruby>また。", "<rb>"},
        {"base after the last reading", "<p><ruby>花<rt>はな</rt>見</ruby>物。</p>",
         "<ruby>花<rt>はな</rt></ruby>見物。", ""},
        {"ruby without a reading", "<p>今日<ruby>雨<rt> </rt><rp>(</rp></ruby>です。</p>",
         "<p>今日雨です。</p>", ""},
        {"readings outside a ruby", "<p>語<rt>ご</rt>と<rp>(</rp>字</p>", "<p>語ごと(字</p>", ""},
    };
    return cases;
}

// Every shape, between paragraphs enough for the page to read as an article.
std::string ruby_content() {
    std::string words;
    for (int i = 0; i < 3; ++i)
        words +=
            "<p>This paragraph is told in plain words, with enough sentences, commas and detail that a "
            "reader would call it an article rather than a list of links.</p>";
    std::string content = words;
    for (const auto& c : ruby_cases()) content += c.html;
    return content + words;
}

void expect_ruby_kept(const std::string& epub_path) {
    const auto book = testing::checked_book_text(epub_path);
    const std::string& chapter = book.entries.at("OEBPS/chapter_001.xhtml");
    const std::string body = chapter.substr(chapter.find("<body"));
    for (const auto& c : ruby_cases()) {
        EXPECT_THAT(body, HasSubstr(c.markup)) << c.name << "\n" << body;
        if (!c.absent.empty()) {
            EXPECT_THAT(body, Not(HasSubstr(c.absent))) << c.name;
        }
    }
}

TEST(Ruby, StaysRubyOnTheUrlRoad) {
    quirevane::test_support::PageServer server;
    server.page("/ruby", "<!DOCTYPE html><html lang=\"ja\"><head><title>Ruby</title></head><body><article>" +
                             ruby_content() + "</article></body></html>");
    testing::ConversionRun run(false);
    const auto output = convert_urls({server.url("/ruby")}, "Ruby", nullptr, run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    ASSERT_TRUE(output->url_results.at(0).success);
    expect_ruby_kept(output->epub_path);
}

TEST(Ruby, StaysRubyOnTheTabsRoad) {
    testing::ConversionRun run(false);
    const std::vector<TabInfo> tabs = {{"Ruby", "https://example.com/ruby", ruby_content(), {}}};
    const auto output = convert_tabs(tabs, "Ruby", run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    expect_ruby_kept(output->epub_path);
}

}  // namespace
}  // namespace converter_core
