// A tab's chapter is laid out in the direction its content shows and carries the language the
// content names: right-to-left text below the left-to-right heading and source line, and a
// left-to-right tab as it always was.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checked_book_text.hpp"
#include "conversion_run.hpp"
#include "engine/tabs/tabs.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Converts a list of tab contents into one book with a single convert_tabs call, then compares
// each chapter's body with the expectations in the same row of the list. Row order ties the two
// halves together: the tab built from row i is read back as chapter i + 1. The checks are text
// searches in the chapter's XHTML, measured from the place of its source line.
std::string paragraphs(const std::string& text) {
    return fmt::format("<p>{0}</p><p>{0}</p><p>{0}</p>", text);
}

const std::string kArabic = "هذا نص عربي قصير عن المدينة والبحر.";
const std::string kHebrew = "שלום עולם, זהו מאמר על העיר והנמל.";
const std::string kPersian = "این یک متن کوتاه فارسی است.";
const std::string kEnglish = "The harbour wakes early, with gulls, nets and the smell of tar.";

struct DirectionCase {
    std::string name;
    std::string content;
    // Compared together with the newline after it, so it must be the whole tag with its attributes
    // in the order the book writes them.
    std::string body_tag;             // the chapter's body start tag
    // Written as the book spells it: the case with dir="RTL" expects "rtl", while "auto" stays
    // "auto".
    std::string direction;            // of the block that holds the tab's content; empty for none
    std::vector<std::string> markup;  // also in the chapter's body
};

TEST(TabDirection, EachChapterTakesTheDirectionAndLanguageItsContentShows) {
    const std::vector<DirectionCase> cases = {
        {"Arabic without attributes", paragraphs(kArabic), "<body>", "rtl", {}},
        {"Hebrew without attributes",
         "<div><h2>כותרת</h2>" + paragraphs(kHebrew) + "</div>",
         "<body>",
         "rtl",
         {}},
        {"mostly Arabic, opening with Latin words",
         "<p>BBC News Online: " + kArabic + "</p>" + paragraphs(kArabic) + "<p>" + kEnglish + "</p>",
         "<body>",
         "rtl",
         {}},
        {"direction and language named around the content",
         "<div lang=\"fa\" dir=\"RTL\"><article>" + paragraphs(kPersian) + "</article></div>",
         "<body xml:lang=\"fa\" lang=\"fa\">",
         "rtl",
         {}},
        {"the innermost naming wins",
         "<div dir=\"ltr\" lang=\"en\"><section dir=\"auto\" lang=\"ar\">" + paragraphs(kArabic) +
             "</section></div>",
         "<body xml:lang=\"ar\" lang=\"ar\">",
         "auto",
         {}},
        {"right to left named on the content's root",
         "<div dir=\"rtl\">" + paragraphs(kHebrew) + "</div>",
         "<body>",
         "rtl",
         {}},
        {"left to right named on the content's root",
         "<article dir=\"ltr\"><div>" + paragraphs(kEnglish) + "</div></article>",
         "<body>",
         "ltr",
         {}},
        {"right to left named on a list that is the whole content",
         "<ul dir=\"rtl\"><li>" + kArabic + "</li><li>" + kArabic + "</li></ul>",
         "<body>",
         "rtl",
         {}},
        {"English with an Arabic passage",
         paragraphs(kEnglish) + "<p dir=\"rtl\" lang=\"ar\">" + kArabic + "</p>",
         "<body>",
         "",
         {"<div xml:lang=\"ar\" lang=\"ar\" dir=\"rtl\">"}},
        {"left to right, language named",
         "<article lang=\"de\">" + paragraphs("Ein kurzer deutscher Text.") + "</article>",
         "<body xml:lang=\"de\" lang=\"de\">",
         "",
         {}},
        {"left to right", paragraphs(kEnglish), "<body>", "", {}},
    };
    std::vector<TabInfo> tabs;
    // Titles and addresses count from 1, as the chapter file names do.
    for (std::size_t i = 0; i < cases.size(); ++i)
        tabs.push_back({fmt::format("Tab {}", i + 1),
                        fmt::format("https://example.com/{}", i + 1),
                        cases[i].content,
                        {}});
    testing::ConversionRun run(false);
    const auto output = convert_tabs(tabs, "Directions", run.config);
    // Stops the test here on a failed conversion, since the lines below read the output's path.
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());

    const auto book = testing::checked_book_text(output->epub_path);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const DirectionCase& c = cases[i];
        // Row 0 is looked up as OEBPS/chapter_001.xhtml; a missing chapter makes at() throw, which
        // fails the test.
        const std::string& chapter = book.entries.at(fmt::format("OEBPS/chapter_{:03}.xhtml", i + 1));
        // The search text has no closing bracket so that it also finds a body tag with attributes.
        // Cutting here keeps anything before the body out of the searches for "dir=".
        const std::string body = chapter.substr(chapter.find("<body"));
        EXPECT_TRUE(body.starts_with(c.body_tag + "\n")) << c.name << "\n" << body;
        const std::size_t source_line = body.find("Source:");
        if (c.direction.empty()) {
            // Looks only as far as the first plain paragraph after the source line. The English
            // case with an Arabic passage has a dir="rtl" block further down, which belongs to
            // that passage and not to the chapter.
            EXPECT_THAT(body.substr(0, body.find("<p>", source_line)), Not(HasSubstr("dir="))) << c.name;
        } else {
            // The heading and the source line stay left to right; the content follows in its block.
            const std::size_t block = body.find(fmt::format("<div dir=\"{}\">", c.direction));
            // Needed beside the next check: a block that is not found gives npos, the largest
            // value, which would pass as lying after the source line.
            EXPECT_NE(block, std::string::npos) << c.name << "\n" << body;
            EXPECT_GT(block, source_line) << c.name;
            EXPECT_EQ(body.substr(0, source_line).find("dir="), std::string::npos) << c.name;
            // The content is set in its direction once, not again inside that block.
            EXPECT_EQ(quirevane::test_support::occurrences(body, "dir="), 1U) << c.name << "\n" << body;
        }
        // Runs for both kinds of chapter and accepts the pieces anywhere in the body, in any
        // order.
        for (const auto& text : c.markup) EXPECT_THAT(body, HasSubstr(text)) << c.name << "\n" << body;
    }
}

}  // namespace
}  // namespace converter_core
