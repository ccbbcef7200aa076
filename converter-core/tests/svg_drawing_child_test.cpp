// The drawing child given a hostile picture as it stands, not sanitised: nothing the picture
// names outside itself (a file by any address, a page of the network, a style sheet, an XInclude)
// reaches the drawing, so the child reads neither the disk nor the network on a picture's say.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "engine/svg/drawing.hpp"
#include "page_server.hpp"
#include "svg_drawn_png.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

namespace fs = std::filesystem;
using quirevane::test_support::PageServer;
using ::testing::HasSubstr;

// Left open, so each picture adds its own content and the closing tag. The xlink and xi prefixes
// have to be declared here: a picture using an undeclared prefix would break the XML namespace
// rules and could fail for that instead.
const std::string open_svg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "xmlns:xi=\"http://www.w3.org/2001/XInclude\" width=\"8\" height=\"8\">";
// Used twice: drawn into the PNG bytes, and written out as red.svg, where the id r gives the use
// references their target.
const std::string red_square = open_svg + "<rect id=\"r\" width=\"8\" height=\"8\" fill=\"red\"/></svg>";
constexpr CanvasSize canvas{16, 16};

std::string png_text(const std::vector<std::uint8_t>& png) {
    return std::string(png.begin(), png.end());
}

// Files that would each draw red if the child read them, beside the test's picture.
struct RedFiles {
    // Has to stay the first member: members are initialised in order of declaration, and the paths
    // below are built from it.
    testing::ScratchFolder folder;
    fs::path png = folder.path() / "red.png";
    fs::path svg = folder.path() / "red.svg";
    fs::path css = folder.path() / "red.css";
    fs::path text = folder.path() / "words.txt";
    std::string png_bytes;

    // Fatal assertions cannot stand in a constructor, so a failed drawing is only recorded here
    // and leaves png_bytes empty.
    RedFiles() {
        const auto drawn = quirevane::test_support::svg_drawn_png(red_square, {8, 8});
        EXPECT_TRUE(drawn.has_value()) << drawn.error();
        if (drawn) png_bytes = png_text(*drawn);
        testing::write_file(png, png_bytes);
        testing::write_file(svg, red_square);
        // A style sheet's rule outranks a fill attribute, so importing this one would turn a
        // rectangle of fill "none" red.
        testing::write_file(css, "rect{fill:red}");
        testing::write_file(text, "WWWWWWWW");
    }
};

struct Reference {
    std::string name;
    std::string svg;
};

// Each picture stays blank unless its one outside name is followed: the rectangles it holds itself
// have no fill, and its red text has no letters but those of the included file.
std::vector<Reference> outside_references(const RedFiles& files, const std::string& served_png) {
    const std::string relative_png = fs::relative(files.png, fs::current_path()).string();
    const auto image = [](const std::string& href) {
        return open_svg + "<image width=\"8\" height=\"8\" href=\"" + href + "\"/></svg>";
    };
    return {
        {"image of a file URL", image("file://" + files.png.string())},
        {"image of an absolute path", image(files.png.string())},
        {"image of a relative path", image(relative_png)},
        {"image through xlink", open_svg + "<image width=\"8\" height=\"8\" xlink:href=\"file://" +
                                    files.png.string() + "\"/></svg>"},
        {"image of the network", image(served_png)},
        {"image of an SVG file", image("file://" + files.svg.string())},
        {"use of a file", open_svg + "<use href=\"" + files.svg.string() + "#r\"/></svg>"},
        {"use of a file URL", open_svg + "<use xlink:href=\"file://" + files.svg.string() + "#r\"/></svg>"},
        {"filter image of a file",
         open_svg + "<filter id=\"f\"><feImage href=\"file://" + files.png.string() +
             "\"/></filter><rect width=\"8\" height=\"8\" fill=\"none\" filter=\"url(#f)\"/></svg>"},
        {"style sheet imported from a file",
         open_svg + "<style>@import url(file://" + files.css.string() +
             ");</style><rect width=\"8\" height=\"8\" fill=\"none\"/></svg>"},
        {"XInclude of a picture", open_svg + "<xi:include href=\"" + files.svg.string() + "\"/></svg>"},
        {"XInclude of a text", open_svg + "<text y=\"8\" font-size=\"8\" fill=\"red\"><xi:include href=\"" +
                                   files.text.string() + "\" parse=\"text\"/></text></svg>"},
    };
}

TEST(SvgDrawingChild, ReadsNothingAPictureNamesOutsideItself) {
    const RedFiles files;
    PageServer server;
    // The same bytes as the file on disk, so a fetch would show in the drawing as well as in the
    // server's log.
    server.page("/red.png", files.png_bytes, "image/png");

    // The same picture embedded draws: what the child reads would show.
    const auto embedded = quirevane::test_support::svg_drawn_png(
        open_svg + "<image width=\"8\" height=\"8\" href=\"data:image/png;base64," +
            quirevane::common::encode_base64(files.png_bytes) + "\"/></svg>",
        canvas);
    // Fatal, because the blank drawings below prove nothing unless this very PNG is known to show.
    ASSERT_TRUE(embedded.has_value()) << embedded.error();

    for (const Reference& reference : outside_references(files, server.url("/red.png"))) {
        const auto drawn = quirevane::test_support::svg_drawn_png(reference.svg, canvas);
        EXPECT_FALSE(drawn.has_value()) << reference.name;
        if (!drawn) {
            // The message is checked too, so a picture turned down for some other reason does not
            // pass for one that was read and came out blank.
            EXPECT_THAT(drawn.error(), HasSubstr("draws nothing")) << reference.name;
        }
    }
    // A page that was fetched but then left out of the drawing would pass the loop above; the
    // server's log is what catches it.
    EXPECT_TRUE(server.requests("/red.png").empty());
}

}  // namespace
}  // namespace converter_core
