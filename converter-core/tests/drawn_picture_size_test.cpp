// A picture drawn into a PNG at twice its size is shown at its own size, whichever way it came
// into the page, or at the size the page gives its <img> in pixels, in the chapter's HTML and in
// the book; a picture kept as SVG carries its size in its own file and gets none.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base64.hpp"
#include "engine/dom/dom.hpp"
#include "engine/dom/serializer.hpp"
#include "engine/epub/epub_generator.hpp"
#include "engine/net/url.hpp"
#include "engine/urls/article_pictures.hpp"
#include "engine/urls/drawing_parts.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

// Its drop shadow has the picture drawn once into a PNG.
const std::string arrow_diagram =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"90\" height=\"24\"><defs><filter id=\"s\">"
    "<feDropShadow dx=\"1\" dy=\"1\" stdDeviation=\"1\"/></filter></defs><path d=\"M2 12H74L74 9L80 "
    "12L74 15L74 12\" stroke=\"black\" filter=\"url(#s)\"/></svg>";
const std::string icon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect width=\"16\" "
    "height=\"16\"/></svg>";

std::string data_url(const std::string& svg) {
    return "data:image/svg+xml;base64," + quirevane::common::encode_base64(svg);
}

TEST(DrawnPictureSize, DrawnPicturesShowAtTheirOwnSizeOrThePagesInTheBook) {
    struct Case {
        std::string name;
        std::string html;
        std::string width;  // of the <img> in the chapter and in the book, empty for none
        std::string height;
    };
    const std::string arrow = data_url(arrow_diagram);
    const std::vector<Case> cases = {
        {"data URL", "<p><img src=\"" + arrow + "\" alt=\"arrow\"></p>", "90", "24"},
        {"inline drawing", "<figure>" + arrow_diagram + "</figure>", "90", "24"},
        {"a width of the page", "<p><img width=\"45\" src=\"" + arrow + "\" alt=\"arrow\"></p>", "45", "12"},
        {"a height of the page in px", "<p><img height=\"48px\" src=\"" + arrow + "\" alt=\"arrow\"></p>",
         "180", "48"},
        {"both of the page",
         "<p>Text <img width=\"30\" height=\"30\" src=\"" + arrow + "\" alt=\"a\"> text</p>", "30", "30"},
        {"a relative size of the page", "<p><img width=\"50%\" src=\"" + arrow + "\" alt=\"arrow\"></p>",
         "90", "24"},
        {"kept as SVG", "<p><img src=\"" + data_url(icon) + "\" alt=\"icon\"></p>", "", ""},
        {"kept as SVG with the page's own mark",
         "<p><img data-drawn-picture=\"\" src=\"" + data_url(icon) + "\" alt=\"icon\"></p>", "", ""},
    };
    const auto base = Url::parse("https://example.com/page");
    ASSERT_TRUE(base.has_value());
    for (const Case& c : cases) {
        testing::ScratchFolder scratch;
        dom::Document page = dom::Document::parse_fragment(c.html);
        const DrawingParts parts = referenced_drawing_parts(*page.root());
        localise_pictures(page, *page.root(), *base, parts, scratch.path(), 0,
                          [](const std::vector<ImageToDownload>& images) {
                              return std::vector<ImageTaskResult>(images.size());
                          });
        const std::vector<dom::Node*> images = page.root()->find_all("img");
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
