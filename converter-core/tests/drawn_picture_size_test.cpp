// A picture drawn into a PNG is shown at its own size, or at the size the page
// gives its <img> in pixels, in the chapter's HTML and in the book; a picture kept as SVG carries
// its size in its own file and gets none (nor keeps a mark the page wrote itself). Whether a
// picture is drawn is the drawing's measure (svg_measured_pictures_test): here the saved picture
// says it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/dom/dom.hpp"
#include "engine/dom/serializer.hpp"
#include "engine/epub/epub_generator.hpp"
#include "engine/pictures/inline_pictures.hpp"

namespace converter_core {
namespace {

TEST(DrawnPictureSize, DrawnPicturesShowAtTheirOwnSizeOrThePagesInTheBook) {
    struct Case {
        std::string name;
        std::string html;
        std::optional<PictureSize> drawn_at;  // the drawn picture's own size; nothing for an SVG
        std::string width;                    // of the <img> in the chapter and in the book, empty for none
        std::string height;
    };
    const PictureSize arrow{90, 24};
    const std::vector<Case> cases = {
        {"its own size", "<p><img src=\"a.svg\" alt=\"arrow\"></p>", arrow, "90", "24"},
        {"a width of the page", "<p><img width=\"45\" src=\"a.svg\" alt=\"arrow\"></p>", arrow, "45", "12"},
        {"a height of the page in px", "<p><img height=\"48px\" src=\"a.svg\" alt=\"arrow\"></p>", arrow,
         "180", "48"},
        {"both of the page", "<p>Text <img width=\"30\" height=\"30\" src=\"a.svg\" alt=\"a\"> text</p>",
         arrow, "30", "30"},
        {"a relative size of the page", "<p><img width=\"50%\" src=\"a.svg\" alt=\"arrow\"></p>", arrow, "90",
         "24"},
        {"kept as SVG", "<p><img src=\"i.svg\" alt=\"icon\"></p>", std::nullopt, "", ""},
        {"kept as SVG with the page's own mark",
         "<p><img data-drawn-picture=\"\" src=\"i.svg\" alt=\"icon\"></p>", std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        dom::Document page = dom::Document::parse_fragment(c.html);
        std::vector<dom::Node*> images = page.root()->find_all("img");
        ASSERT_EQ(images.size(), 1u) << c.name;
        show_or_drop(page, *images[0],
                     SavedPicture{c.drawn_at ? "images/a.png" : "images/i.svg", c.drawn_at});
        images = page.root()->find_all("img");
        ASSERT_EQ(images.size(), 1u) << c.name;
        EXPECT_EQ(images[0]->attribute_or_empty("width"), c.width) << c.name;
        EXPECT_EQ(images[0]->attribute_or_empty("height"), c.height) << c.name;

        // Through the Markdown into the chapter of the book: the drawn picture keeps its size and
        // its address holds no mark.
        const std::string chapter = normalized_chapter_html(dom::inner_html(*page.root()));
        const std::size_t at = chapter.find("<img ");
        ASSERT_NE(at, std::string::npos) << c.name << ": " << chapter;
        const std::string tag = chapter.substr(at, chapter.find('>', at) - at);
        EXPECT_THAT(tag, ::testing::Not(::testing::HasSubstr("#"))) << c.name;
        EXPECT_THAT(tag,
                    ::testing::HasSubstr("alt=\"" + std::string(images[0]->attribute_or_empty("alt")) + "\""))
            << c.name;
        if (c.width.empty()) {
            EXPECT_THAT(tag, ::testing::Not(::testing::HasSubstr("width="))) << c.name;
        } else {
            EXPECT_THAT(tag, ::testing::HasSubstr("width=\"" + c.width + "\" height=\"" + c.height + "\""))
                << c.name << ": " << tag;
        }
    }
}

}  // namespace
}  // namespace converter_core
