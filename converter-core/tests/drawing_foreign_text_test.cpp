// The text of an inline drawing's <foreignObject> stays in the chapter as plain text beside the
// drawing's picture, on both web roads: no word of it is lost, its blocks stay words apart, and
// none of its active content (scripts, handlers, controls) reaches the book or the picture.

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

struct ForeignTextCase {
    std::string name;
    std::string html;                 // a paragraph holding a drawing
    std::string shown;                // what the chapter shows of it, in order
    bool picture;                     // whether the drawing stays a picture
    std::vector<std::string> absent;  // in neither the chapter nor its pictures
};

const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">";

const std::vector<ForeignTextCase>& foreign_text_cases() {
    static const std::vector<ForeignTextCase> cases = {
        {"label of a drawn box",
         "<p>Alpha " + kSvg +
             "<rect width=\"40\" height=\"20\" fill=\"teal\"/><foreignObject width=\"40\" height=\"20\">"
             "<div xmlns=\"http://www.w3.org/1999/xhtml\">Harbour <b>gate</b></div></foreignObject></svg> "
             "omega.</p>",
         "Alpha Harbour gate omega.",
         true,
         {"foreignObject"}},
        {"a drawing of nothing but its foreign text",
         "<p>Beta " + kSvg +
             "<foreignObject width=\"40\" height=\"20\"><p>Lighthouse</p></foreignObject></svg> end.</p>",
         "Beta Lighthouse end.",
         false,
         {"foreignObject"}},
        {"blocks stay words apart, scripts and controls go",
         "<p>Gamma " + kSvg +
             "<circle r=\"5\"/><foreignObject width=\"40\" height=\"20\"><p>North</p><p>pier</p>"
             "<script>alert('no')</script><button onclick=\"alert(1)\"></button></foreignObject>"
             "<foreignObject><span>quay</span></foreignObject></svg> done.</p>",
         "Gamma North pier quay done.",
         true,
         {"alert", "onclick", "<button", "<script"}},
    };
    return cases;
}

std::string foreign_text_content() {
    std::string content;
    for (const ForeignTextCase& c : foreign_text_cases()) content += c.html;
    return content;
}

// The text with every run of blanks (a picture leaves one on each side) made one.
std::string single_spaced(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    return out;
}

void expect_foreign_text_kept(const std::string& epub_path) {
    const auto book = testing::checked_book_text(epub_path);
    const std::string shown = single_spaced(book.shown);
    const std::string& chapter = book.entries.at("OEBPS/chapter_001.xhtml");
    std::string pictures;
    std::size_t svg_pictures = 0;
    for (const auto& [name, content] : book.entries) {
        if (!name.ends_with(".svg")) continue;
        pictures += content;
        ++svg_pictures;
    }
    std::size_t drawn = 0;
    for (const ForeignTextCase& c : foreign_text_cases()) {
        EXPECT_THAT(shown, HasSubstr(c.shown)) << c.name;
        drawn += c.picture ? 1 : 0;
        for (const std::string& text : c.absent) {
            EXPECT_THAT(chapter, Not(HasSubstr(text))) << c.name;
            EXPECT_THAT(pictures, Not(HasSubstr(text))) << c.name;
        }
    }
    EXPECT_EQ(svg_pictures, drawn);
}

TEST(DrawingForeignText, StaysBesideThePictureOnTheTabsRoad) {
    testing::ConversionRun run(false);
    expect_foreign_text_kept(testing::book_of_tab(foreign_text_content(), run));
}

TEST(DrawingForeignText, StaysBesideThePictureOnTheUrlRoad) {
    testing::ConversionRun run(false);
    expect_foreign_text_kept(testing::book_of_page(foreign_text_content(), run));
}

}  // namespace
}  // namespace converter_core
