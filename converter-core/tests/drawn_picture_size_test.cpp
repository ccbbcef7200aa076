// A picture drawn into a PNG at twice its size is given its own size on its <img>, whichever way
// it came into the page, unless the page sizes the <img> itself; a picture kept as SVG carries
// its size in its own file and gets none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base64.hpp"
#include "engine/dom/dom.hpp"
#include "engine/net/url.hpp"
#include "engine/urls/article_pictures.hpp"
#include "engine/urls/drawing_parts.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

const std::string arrow_diagram =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"90\" height=\"24\"><defs><marker id=\"a\" "
    "markerWidth=\"6\" markerHeight=\"6\"><path d=\"M0 0L6 3L0 6z\"/></marker></defs><line x1=\"2\" "
    "y1=\"12\" "
    "x2=\"80\" y2=\"12\" stroke=\"black\" marker-end=\"url(#a)\"/></svg>";
const std::string icon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect width=\"16\" "
    "height=\"16\"/></svg>";

std::string data_url(const std::string& svg) {
    return "data:image/svg+xml;base64," + quirevane::common::encode_base64(svg);
}

TEST(DrawnPictureSize, DrawnPicturesShowAtTheirOwnSizeUnlessThePageSizesThem) {
    struct Case {
        std::string name;
        std::string html;
        std::string width;  // of the <img>, empty for none
        std::string height;
    };
    const std::vector<Case> cases = {
        {"data URL", "<p><img src=\"" + data_url(arrow_diagram) + "\" alt=\"arrow\"></p>", "90", "24"},
        {"inline drawing", "<figure>" + arrow_diagram + "</figure>", "90", "24"},
        {"sized by the page",
         "<p><img width=\"45\" src=\"" + data_url(arrow_diagram) + "\" alt=\"arrow\"></p>", "45", ""},
        {"kept as SVG", "<p><img src=\"" + data_url(icon) + "\" alt=\"icon\"></p>", "", ""},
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
    }
}

}  // namespace
}  // namespace converter_core
