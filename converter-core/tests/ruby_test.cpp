// Ruby annotations through both roads: the reading stays above its base text as <ruby>, <rt> and
// <rp>, in paragraphs, headings, links, emphasis and tables; shapes XHTML does not allow are
// mended without losing a word, and the book passes epubcheck.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checked_book_text.hpp"
#include "web_roads.hpp"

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
        {"bases in rb, each with its reading",
         "<p><ruby><rb>漢</rb><rb>字</rb><rt>かん</rt><rt>じ</rt></ruby>の本。</p>",
         "<ruby>漢<rt>かん</rt>字<rt>じ</rt></ruby>の本。", "漢字<rt>かん</rt>"},
        {"bases in rb, readings in rtc with parentheses",
         "<p><ruby><rb>東</rb><rb>北</rb><rtc><rp>(</rp><rt>とう</rt><rp>)</rp><rp>(</rp><rt>ほく</rt><rp>)</"
         "rp></rtc>"
         "</ruby>へ。</p>",
         "<ruby>東<rp>(</rp><rt>とう</rt><rp>)</rp>北<rp>(</rp><rt>ほく</rt><rp>)</rp></ruby>へ。",
         "東北<rp>"},
        {"more bases than readings: the last reading over the rest",
         "<p><ruby><rb>明</rb><rb>日</rb><rb>香</rb><rt>あ</rt><rt>すか</rt></ruby>村。</p>",
         "<ruby>明<rt>あ</rt>日香<rt>すか</rt></ruby>村。", ""},
        {"one reading over several rb bases stays over them all",
         "<p><ruby><rb>今</rb><rb>日</rb><rt>きょう</rt></ruby>は。</p>",
         "<ruby>今日<rt>きょう</rt></ruby>は。", "今<rt>"},
        {"base after the last reading", "<p><ruby>花<rt>はな</rt>見</ruby>物。</p>",
         "<ruby>花<rt>はな</rt></ruby>見物。", ""},
        {"ruby without a reading", "<p>今日<ruby>雨<rt> </rt><rp>(</rp></ruby>です。</p>",
         "<p>今日雨です。</p>", ""},
        {"readings outside a ruby", "<p>語<rt>ご</rt>と<rp>(</rp>字</p>", "<p>語ごと(字</p>", ""},
    };
    return cases;
}

std::string ruby_content() {
    std::string content;
    for (const auto& c : ruby_cases()) content += c.html;
    return content;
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
    testing::ConversionRun run(false);
    expect_ruby_kept(testing::book_of_page(ruby_content(), run));
}

TEST(Ruby, StaysRubyOnTheTabsRoad) {
    testing::ConversionRun run(false);
    expect_ruby_kept(testing::book_of_tab(ruby_content(), run));
}

}  // namespace
}  // namespace converter_core
