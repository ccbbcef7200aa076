// Shapes a hostile page author could give an SVG picture to hide what makes it costly to draw, or
// to make a reader draw more than the picture's bytes say: each row states whether the picture
// stays SVG (and what of it must be gone), becomes a PNG, or is refused.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/ascii_text.hpp"
#include "common/base64.hpp"
#include "engine/svg/drawing_cost.hpp"
#include "engine/svg/sanitiser.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string svg_namespace = "http://www.w3.org/2000/svg";
const std::string open_svg = "<svg xmlns=\"" + svg_namespace +
                             "\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"20\">";
const std::string long_path = "<path d=\"M0 10H40\" stroke=\"black\"";

enum class Outcome { StaysSvg, BecomesPng, Refused };

struct Shape {
    std::string name;
    std::string svg;
    Outcome outcome;
    std::vector<std::string> gone = {};  // a kept SVG holds none of these (lower case)
};

std::string repeated(int count, const std::function<std::string(int)>& part) {
    std::string text;
    for (int i = 0; i < count; ++i) text += part(i);
    return text;
}

std::string svg_data_url(const std::string& svg) {
    return "data:image/svg+xml;base64," + quirevane::common::encode_base64(svg);
}

// Costly properties spelt so that only a reader that decodes the text sees them.
std::vector<Shape> spelt_shapes() {
    return {
        {"character reference in a style attribute",
         open_svg + long_path + " style=\"&#115;troke-dasharray:0.00001\"/></svg>", Outcome::BecomesPng},
        {"hex reference inside the property name",
         open_svg + long_path + " style=\"stroke-&#x64;asharray:0.00001\"/></svg>", Outcome::BecomesPng},
        {"character reference in a style sheet",
         open_svg + "<style>path{&#102;ilter:blur(9px)}</style>" + long_path + "/></svg>",
         Outcome::BecomesPng},
        {"property split across CDATA sections",
         open_svg + "<style><![CDATA[path{stroke-dash]]><![CDATA[array:0.00001}]]></style>" + long_path +
             "/></svg>",
         Outcome::BecomesPng},
        {"property split by a comment node",
         open_svg + "<style>path{stroke-dash<!-- x -->array:0.00001}</style>" + long_path + "/></svg>",
         Outcome::BecomesPng},
        {"property split by an element inside the style sheet",
         open_svg + "<style>path{stroke-dash<g>q</g>array:0.00001}</style>" + long_path + "/></svg>",
         Outcome::BecomesPng},
        {"property split by a processing instruction",
         open_svg + "<style>path{fil<?x y?>ter:blur(9px)}</style>" + long_path + "/></svg>",
         Outcome::BecomesPng},
        {"entity declared in the DOCTYPE",
         "<!DOCTYPE svg [<!ENTITY d \"stroke-dasharray:0.00001\">]>" + open_svg + long_path +
             " style=\"&d;\"/></svg>",
         Outcome::Refused},
        {"CSS escape", open_svg + "<style>path{stroke-d\\61sharray:0.00001}</style>" + long_path + "/></svg>",
         Outcome::BecomesPng},
        {"property in a media block",
         open_svg + "<style>@media screen{path{stroke-dasharray:0.00001}}</style>" + long_path + "/></svg>",
         Outcome::BecomesPng},
        {"property through a custom property",
         open_svg + "<style>path{--d:0.00001;stroke-dasharray:var(--d)}</style>" + long_path + "/></svg>",
         Outcome::BecomesPng},
        {"filter function with no filter element",
         open_svg + long_path + " style=\"filter:blur(90px)\"/></svg>", Outcome::BecomesPng},
        {"presentation attributes in other letter cases",
         open_svg + long_path + " STROKE-DASHARRAY=\"0.00001\" Filter=\"blur(9px)\"/></svg>",
         Outcome::BecomesPng},
        {"style on the root",
         "<svg xmlns=\"" + svg_namespace + "\" style=\"stroke-dasharray:0.00001\">" + long_path + "/></svg>",
         Outcome::BecomesPng},
        {"dash array attribute on the root",
         "<svg xmlns=\"" + svg_namespace + "\" stroke-dasharray=\"0.00001\">" + long_path + "/></svg>",
         Outcome::BecomesPng},
    };
}

// Costly elements under other names, other prefixes and inside other containers.
std::vector<Shape> element_shapes() {
    const std::string filter_use = "<rect width=\"9\" height=\"9\" filter=\"url(#f)\"/>";
    return {
        {"filter under another prefix",
         open_svg + "<x:filter xmlns:x=\"" + svg_namespace +
             "\" id=\"f\"><x:feTurbulence numOctaves=\"9\"/></x:filter><rect width=\"9\" "
             "height=\"9\"/></svg>",
         Outcome::BecomesPng},
        {"prefixed root with a prefixed mask",
         "<s:svg xmlns:s=\"" + svg_namespace +
             "\"><s:mask id=\"m\"><s:rect width=\"9\" height=\"9\"/></s:mask><s:rect width=\"9\" "
             "height=\"9\"/></s:svg>",
         Outcome::BecomesPng},
        {"marker under a redeclared default namespace",
         open_svg + "<g xmlns=\"" + svg_namespace + "\"><marker id=\"m\"/></g></svg>", Outcome::StaysSvg},
        {"feImage", open_svg + "<filter id=\"f\"><feImage href=\"#r\"/></filter>" + filter_use + "</svg>",
         Outcome::BecomesPng},
        {"pattern in nested svg elements",
         open_svg + "<svg><svg><svg><pattern id=\"p\"/></svg></svg></svg></svg>", Outcome::BecomesPng},
        {"filter inside a switch",
         open_svg + "<switch><g filter=\"url(#f)\"><filter id=\"f\"/></g></switch></svg>",
         Outcome::BecomesPng},
        {"dash array inside a link",
         open_svg + "<a href=\"#x\">" + long_path + " stroke-dasharray=\"0.00001\"/></a></svg>",
         Outcome::BecomesPng},
        {"marker inside a symbol",
         open_svg + "<symbol id=\"s\"><marker id=\"m\"/></symbol><use href=\"#s\"/></svg>",
         Outcome::StaysSvg},
        {"foreignObject holding a costly page",
         open_svg +
             "<foreignObject width=\"9\" height=\"9\"><div xmlns=\"http://www.w3.org/1999/xhtml\" "
             "style=\"filter:blur(90px)\">x</div></foreignObject><rect width=\"9\" height=\"9\"/></svg>",
         Outcome::StaysSvg,
         {"foreignobject", "filter"}},
    };
}

// Animations, whatever they set: a book shows a picture that moves as a still, drawn once.
std::vector<Shape> animation_shapes() {
    std::vector<Shape> shapes;
    for (const std::string element : {"set", "animate", "Set"}) {
        for (const std::string attribute :
             {"stroke-dasharray", "filter", "mask", "marker-mid", "Marker-End", "marker", "FILTER"}) {
            const std::string value = attribute == "stroke-dasharray" ? "0.00001" : "url(#x)";
            shapes.push_back({fmt::format("<{}> of {}", element, attribute),
                              open_svg + long_path + "><" + element + " attributeName=\"" + attribute +
                                  "\" to=\"" + value + "\"/></path></svg>",
                              Outcome::BecomesPng});
        }
    }
    shapes.push_back({"animation of a property named as CSS",
                      open_svg + long_path +
                          "><animate attributeType=\"CSS\" attributeName=\" stroke-dasharray \" "
                          "values=\"0.00001;0.00002\" dur=\"1s\"/></path></svg>",
                      Outcome::BecomesPng});
    shapes.push_back(
        {"animation that clips a clip path",
         open_svg + "<clipPath id=\"c\"><rect width=\"9\" height=\"9\"><set attributeName=\"clip-path\" "
                    "to=\"url(#c)\"/></rect></clipPath><rect width=\"9\" height=\"9\" "
                    "clip-path=\"url(#c)\"/></svg>",
         Outcome::BecomesPng});
    shapes.push_back(
        {"animation of the dash offset alone",
         open_svg + long_path +
             "><animate attributeName=\"stroke-dashoffset\" values=\"0;9\" dur=\"1s\"/></path></svg>",
         Outcome::BecomesPng});
    shapes.push_back({"animated transform",
                      open_svg +
                          "<rect width=\"9\" height=\"9\"><animateTransform attributeName=\"transform\" "
                          "type=\"rotate\" from=\"0\" to=\"90\" dur=\"1s\"/></rect></svg>",
                      Outcome::BecomesPng});
    return shapes;
}

// References out of the picture: to other pictures, style sheets, files and the network.
std::vector<Shape> reference_shapes() {
    const std::string costly = open_svg + "<filter id=\"f\"/><rect id=\"x\" filter=\"url(#f)\"/></svg>";
    return {
        {"image of an SVG data URL with a filter",
         open_svg + "<image width=\"9\" height=\"9\" href=\"" + svg_data_url(costly) + "\"/></svg>",
         Outcome::StaysSvg,
         {"svg+xml", "base64"}},
        {"image of a fetched SVG",
         open_svg + "<image width=\"9\" height=\"9\" xlink:href=\"https://img.example/f.svg\"/></svg>",
         Outcome::StaysSvg,
         {"img.example"}},
        {"image of a local file",
         open_svg + "<image width=\"9\" height=\"9\" href=\"file:///etc/passwd\"/><image "
                    "href=\"/etc/passwd\"/><image href=\"../x.png\"/></svg>",
         Outcome::StaysSvg,
         {"passwd", "x.png"}},
        {"use of an SVG data URL",
         open_svg + "<use href=\"" + svg_data_url(costly) + "#x\"/></svg>",
         Outcome::StaysSvg,
         {"svg+xml"}},
        {"use of a local file",
         open_svg + "<use href=\"/etc/fonts/fonts.conf#x\"/></svg>",
         Outcome::StaysSvg,
         {"fonts.conf"}},
        {"style sheet import",
         open_svg + "<style>@import url(f.css);</style><rect/></svg>",
         Outcome::StaysSvg,
         {"@import", "f.css"}},
        {"style sheet import without url()",
         open_svg + "<style>@IMPORT 'f.css';</style><rect/></svg>",
         Outcome::StaysSvg,
         {"import", "f.css"}},
        {"escaped import", open_svg + "<style>@\\69mport 'f.css';</style><rect/></svg>", Outcome::BecomesPng},
        {"paint from another picture",
         open_svg + "<rect width=\"9\" height=\"9\" style=\"fill:url(https://img.example/p.svg#p)\"/></svg>",
         Outcome::StaysSvg,
         {"img.example"}},
        {"import split by an element inside the style sheet",
         open_svg + "<style>@imp<g>x</g>ort 'https://x.test/a.css';</style><rect/></svg>",
         Outcome::StaysSvg,
         {"x.test", "import"}},
        {"XInclude of a file",
         open_svg + "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"/etc/passwd\" "
                    "parse=\"text\"/><rect/></svg>",
         Outcome::StaysSvg,
         {"passwd"}},
    };
}

// The header of a PNG (or GIF) declaring width x height pixels, which is all a reader reads before
// it sets out to decode them.
std::string png_header(std::uint32_t width, std::uint32_t height) {
    std::string bytes = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    for (std::uint32_t side : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((side >> shift) & 0xFF);
    }
    return bytes + std::string("\x01\0\0\0\0\0\0\0\0", 9);
}

std::string gif_header(std::uint16_t width, std::uint16_t height) {
    return std::string("GIF89a") + static_cast<char>(width & 0xFF) + static_cast<char>(width >> 8) +
           static_cast<char>(height & 0xFF) + static_cast<char>(height >> 8) + std::string("\0\0\0", 3);
}

std::string embedded(const std::string& href) {
    return open_svg + "<image width=\"9\" height=\"9\" href=\"" + href + "\"/></svg>";
}

// Raster pictures inside a picture are decoded by the reader as any picture of the book.
std::vector<Shape> embedded_raster_shapes() {
    const std::string one_pixel =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    std::string broken_base64 = quirevane::common::encode_base64(png_header(60'000, 60'000));
    broken_base64.insert(8, "\n  ");
    return {
        {"embedded PNG over the pixel bound",
         embedded("data:image/png;base64," + quirevane::common::encode_base64(png_header(60'000, 60'000))),
         Outcome::StaysSvg,
         {"data:"}},
        {"embedded GIF labelled PNG over the pixel bound",
         embedded("data:image/png;base64," + quirevane::common::encode_base64(gif_header(65'535, 65'535))),
         Outcome::StaysSvg,
         {"data:"}},
        {"percent-encoded PNG over the pixel bound",
         embedded("data:image/png," + testing::percent_encoded(png_header(10'000, 10'000))),
         Outcome::StaysSvg,
         {"data:"}},
        {"PNG over the pixel bound spelt with blanks",
         embedded(" DATA:image/p&#x09;ng;base64," + broken_base64),
         Outcome::StaysSvg,
         {"data:"}},
        {"embedded PNG within the bound", embedded("data:image/png;base64," + one_pixel), Outcome::StaysSvg},
    };
}

// Large pictures of plain shapes: counted by the work they ask of a reader, they stay SVG only
// while it is small, however plain each shape is.
std::vector<Shape> plain_shapes() {
    return {
        {"a hundred thousand plain rects",
         open_svg +
             repeated(
                 100'000,
                 [](int i) { return fmt::format("<rect x=\"{}\" width=\"1\" height=\"1\"/>", i % 40); }) +
             "</svg>",
         Outcome::BecomesPng},
        {"enormous path data",
         open_svg + "<path d=\"M0 0" +
             repeated(200'000, [](int i) { return fmt::format("L{} {}", i % 40, i % 20); }) + "\"/></svg>",
         Outcome::BecomesPng},
        {"huge stroke width", open_svg + long_path + " stroke-width=\"1e30\"/></svg>", Outcome::BecomesPng},
        {"text with a huge font and many glyphs",
         open_svg + "<text font-size=\"1e6\">" + std::string(100'000, 'W') + "</text></svg>",
         Outcome::BecomesPng},
        {"a chart whose classes name costly words",
         open_svg +
             "<rect class=\"marker mask filter pattern\" id=\"dasharray\" width=\"9\" height=\"9\"/></svg>",
         Outcome::StaysSvg},
    };
}

std::string outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::StaysSvg:
            return "stays SVG";
        case Outcome::BecomesPng:
            return "becomes a PNG";
        case Outcome::Refused:
            return "is refused";
    }
    return "";
}

void expect_outcome(const Shape& shape) {
    SCOPED_TRACE(shape.name);
    const auto sanitised = sanitised_svg(shape.svg);
    Outcome outcome = Outcome::Refused;
    std::optional<std::string> unbounded_by;
    if (sanitised) {
        const auto cost = svg_drawing_cost(*sanitised);
        ASSERT_TRUE(cost.has_value()) << cost.error();
        unbounded_by = cost->unbounded_by;
        outcome = unbounded_by ? Outcome::BecomesPng : Outcome::StaysSvg;
    }
    EXPECT_EQ(outcome_name(outcome), outcome_name(shape.outcome))
        << (sanitised ? unbounded_by.value_or("bounded") : sanitised.error());
    if (outcome != Outcome::StaysSvg) return;
    const std::string kept = quirevane::common::lower_ascii(*sanitised);
    for (const std::string& gone : shape.gone) EXPECT_THAT(kept, Not(HasSubstr(gone)));
}

TEST(SvgHostileShapes, CostlyPropertiesSpeltAnyWayAreSeen) {
    for (const Shape& shape : spelt_shapes()) expect_outcome(shape);
}

TEST(SvgHostileShapes, CostlyElementsUnderAnyNameOrContainerAreSeen) {
    for (const Shape& shape : element_shapes()) expect_outcome(shape);
}

TEST(SvgHostileShapes, AnimatedPicturesAreDrawnOnceAsAStill) {
    for (const Shape& shape : animation_shapes()) expect_outcome(shape);
}

TEST(SvgHostileShapes, ReferencesOutOfThePictureAreDroppedNotDrawn) {
    for (const Shape& shape : reference_shapes()) expect_outcome(shape);
}

TEST(SvgHostileShapes, EmbeddedRastersOverThePixelBoundAreDropped) {
    for (const Shape& shape : embedded_raster_shapes()) expect_outcome(shape);
    const auto kept = sanitised_svg(embedded_raster_shapes().back().svg);
    ASSERT_TRUE(kept.has_value());
    EXPECT_THAT(*kept, HasSubstr("data:image/png;base64,iVBORw0KGgo"));
}

TEST(SvgHostileShapes, LargePlainPicturesAreCountedByTheirWork) {
    for (const Shape& shape : plain_shapes()) expect_outcome(shape);
}

}  // namespace
}  // namespace converter_core
