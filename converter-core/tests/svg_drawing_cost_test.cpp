/*
 * Checks which SVG pictures are judged too costly to leave as they are, and at what size a picture
 * is drawn. A picture goes through sanitised_svg and then svg_drawing_cost, whose unbounded_by
 * holds a reason when the cost has no bound and is empty otherwise. The costly pictures must give
 * a reason and the plain ones none. The last two tests follow the size: own_size is read from the
 * root's attributes, and svg_drawing_canvas turns such a size into whole pixels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/svg/drawing.hpp"
#include "engine/svg/drawing_cost.hpp"
#include "engine/svg/sanitiser.hpp"

namespace converter_core {
namespace {

const std::string open_svg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" "
    "height=\"20\">";

// Gives the reason the drawing is unbounded. An empty result means bounded, but also comes back
// when sanitising or costing failed; the expectations here have then already failed the test, so
// the two cannot be confused.
std::optional<std::string> unbounded_by(const std::string& svg) {
    const auto sanitised = sanitised_svg(svg);
    EXPECT_TRUE(sanitised.has_value()) << svg;
    if (!sanitised) return std::nullopt;
    const auto cost = svg_drawing_cost(*sanitised);
    EXPECT_TRUE(cost.has_value()) << svg;
    return cost ? cost->unbounded_by : std::nullopt;
}

// Every feature that is drawn once whatever it covers (filters, masks, patterns, clipped clip
// paths, dashes too fine to count and markers on too many vertices) in every place it can be
// named: as an element, as an attribute, as a property of a style attribute and of a style sheet,
// in any letter case.
TEST(SvgDrawingCost, EveryCostlyFeatureInEveryPlaceMakesTheDrawingUnbounded) {
    std::vector<std::string> costly;
    // Nothing in these pictures refers to the element: its presence among the definitions must be
    // enough, in any letter case.
    for (const std::string element : {"filter", "feTurbulence", "feGaussianBlur", "feMorphology",
                                      "feConvolveMatrix", "mask", "pattern", "FILTER", "Mask"})
        costly.push_back(open_svg + "<defs><" + element +
                         " id=\"x\"/></defs><rect width=\"4\" height=\"4\"/></svg>");
    // A marker on each of thousands of vertices.
    std::string marked = "M0 0";
    // Alternates between two points 9 units apart, so the path has 5,001 vertices and is 45,000
    // units long. A dash array of 0.00001 repeats every 0.00002 units, which makes 2.25 billion
    // dashes on it.
    for (int i = 0; i < 5'000; ++i) marked += i % 2 ? "L9 9" : "L0 9";
    const std::string marker = "<marker id=\"x\"><path d=\"M0 0L2 2L4 0\"/></marker>";
    // The value for filter and mask names the marker, which is neither; naming the property must
    // be enough.
    for (const std::string property : {"filter", "mask", "marker", "marker-mid", "stroke-dasharray"}) {
        const std::string value = property == "stroke-dasharray" ? "0.00001" : "url(#x)";
        const std::string path = "<path d=\"" + marked + "\" ";
        costly.push_back(open_svg + marker + path + property + "=\"" + value + "\"/></svg>");
        // Another declaration comes first, so the property must be found beyond the start of the
        // style.
        costly.push_back(open_svg + marker + path + "style=\"fill:red; " + property + ": " + value +
                         "\"/></svg>");
        costly.push_back(open_svg + marker + "<style>path{" + property + ":" + value + "}</style>" + path +
                         "/></svg>");
        // The same rule inside a CDATA section and with loose spacing, which must read no
        // differently.
        costly.push_back(open_svg + marker + "<style><![CDATA[ path { " + property + " : " + value +
                         " } ]]></style>" + path + "/></svg>");
    }
    // Spellings a plain text search would miss: a vendor prefix, mixed case, a comment before the
    // colon, and an escape. In CSS, \74 is the letter t and the space after it ends the escape, so
    // "fil\74 er" reads as "filter".
    for (const std::string style :
         {"-webkit-mask-image:url(#m)", "MASK-IMAGE: url(#m)", "backdrop-filter:blur(3px)",
          "stroke-DashArray:0.00001", "fil\\74 er:url(#b)", "filter/**/:url(#b)"}) {
        costly.push_back(open_svg + "<rect width=\"4\" height=\"4\" style=\"" + style + "\"/></svg>");
        costly.push_back(open_svg + "<style>rect{" + style +
                         "}</style><rect width=\"4\" height=\"4\"/></svg>");
    }
    // Clip paths clipped again: by an attribute, a style, a <use> that may show a clipped shape,
    // inside the clip path or on it, or by a style sheet.
    costly.push_back(open_svg +
                     "<clipPath id=\"a\"><rect width=\"9\" height=\"9\"/></clipPath>"
                     "<clipPath id=\"b\" clip-path=\"url(#a)\"><rect width=\"5\" height=\"5\"/></clipPath>"
                     "<rect width=\"20\" height=\"20\" clip-path=\"url(#b)\"/></svg>");
    // The clipped shape sits inside a group, so looking at the direct children of the clip path is
    // not enough.
    costly.push_back(open_svg +
                     "<clipPath id=\"a\"><rect width=\"9\" height=\"9\"/></clipPath>"
                     "<clipPath id=\"b\"><g><rect clip-path=\"url(#a)\" width=\"5\" height=\"5\"/></g>"
                     "</clipPath><rect width=\"20\" height=\"20\" clip-path=\"url(#b)\"/></svg>");
    // The circle is clipped by the very clip path that holds it, so following such references must
    // also come to an end.
    costly.push_back(open_svg +
                     "<clipPath id=\"b\"><circle style=\"clip-path:url(#b)\" r=\"5\"/></clipPath>"
                     "<rect width=\"20\" height=\"20\" clip-path=\"url(#b)\"/></svg>");
    // The clip path itself names no clipping; it is reached through the shape shown by the use,
    // which is clipped by that same clip path.
    costly.push_back(open_svg +
                     "<rect id=\"r\" width=\"5\" height=\"5\" clip-path=\"url(#a)\"/>"
                     "<clipPath id=\"a\"><use href=\"#r\"/></clipPath></svg>");
    // The second clipping appears on no element: the sheet's id selector alone gives it to the
    // clip path.
    costly.push_back(open_svg +
                     "<style>#b{clip-path:url(#a)}</style><clipPath id=\"a\"><rect width=\"9\" "
                     "height=\"9\"/></clipPath><clipPath id=\"b\"><rect width=\"5\" height=\"5\"/>"
                     "</clipPath><rect width=\"20\" height=\"20\" clip-path=\"url(#b)\"/></svg>");
    for (const std::string& svg : costly) EXPECT_TRUE(unbounded_by(svg).has_value()) << svg;
}

// The cheap neighbours of the costly pictures: a clip path whose content is not clipped again, a
// gradient, a reused symbol and a sheet with plain paint must give no reason.
TEST(SvgDrawingCost, IconsAndChartsStayBounded) {
    const std::vector<std::string> bounded = {
        open_svg + "<path d=\"M2 2h16v16H2z\" fill=\"#333\"/></svg>",
        open_svg +
            "<defs><symbol id=\"i\" viewBox=\"0 0 8 8\"><circle cx=\"4\" cy=\"4\" r=\"3\"/></symbol>"
            "</defs><use href=\"#i\" width=\"8\" height=\"8\"/><use xlink:href=\"#i\" x=\"10\"/></svg>",
        open_svg +
            "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"red\"/></linearGradient>"
            "</defs><rect width=\"40\" height=\"20\" fill=\"url(#g)\"/></svg>",
        open_svg +
            "<clipPath id=\"c\"><rect width=\"30\" height=\"10\"/></clipPath><g clip-path=\"url(#c)\">"
            "<polyline points=\"0,10 10,4 20,8 30,2\" stroke=\"blue\" fill=\"none\"/></g>"
            "<text x=\"2\" y=\"18\" style=\"font-size:6px;fill:#222\">Sales</text></svg>",
        open_svg +
            "<style>.bar{fill:teal;stroke:none}</style><rect class=\"bar\" width=\"5\" height=\"9\"/></svg>",
    };
    for (const std::string& svg : bounded) EXPECT_EQ(unbounded_by(svg), std::nullopt) << svg;
}

TEST(SvgDrawingCost, OwnSizeComesFromWidthAndHeightElseTheViewBoxElseTheDefault) {
    struct Case {
        std::string attributes;
        double width;
        double height;
    };
    // An inch is 96 units and 12pt is 12 * 96 / 72 = 16. A side left out follows the viewBox's
    // proportions: width 128 over a 64 by 32 box scales by 2, so the height is 64. Percentages
    // count as absent, as do zero and negative sizes and a viewBox with a zero side, which leaves
    // 300 by 150. Without a viewBox, each missing side takes its own default.
    const std::vector<Case> cases = {
        {"width=\"120\" height=\"80\"", 120, 80},
        {"width=\"1in\" height=\"12pt\" viewBox=\"0 0 5 5\"", 96, 16},
        {"viewBox=\"0 0 64 32\"", 64, 32},
        {"viewBox=\"10,10,64,32\" width=\"128\"", 128, 64},
        {"viewBox=\"0 0 64 32\" height=\"16px\"", 32, 16},
        {"width=\"100%\" height=\"50%\" viewBox=\"0 0 20 10\"", 20, 10},
        {"width=\"50\"", 50, 150},
        {"", 300, 150},
        {"width=\"-4\" height=\"0\" viewBox=\"0 0 0 9\"", 300, 150},
    };
    for (const Case& c : cases) {
        // Costed without sanitising, so the attributes arrive exactly as the case writes them.
        const auto cost =
            svg_drawing_cost("<svg xmlns=\"http://www.w3.org/2000/svg\" " + c.attributes + "><rect/></svg>");
        ASSERT_TRUE(cost.has_value()) << c.attributes;
        EXPECT_DOUBLE_EQ(cost->own_size.width, c.width) << c.attributes;
        EXPECT_DOUBLE_EQ(cost->own_size.height, c.height) << c.attributes;
    }
}

TEST(SvgDrawingCost, CanvasIsTwiceTheOwnSizeWithinTheSideAndPixelBounds) {
    struct Case {
        PictureSize own;
        long width;
        long height;
    };
    // 1500 by 100 doubles to 3000 by 200; the 2048 side bound scales both, and 200 * 2048 / 3000 =
    // 136.5 is cut to 136. The 30000 square meets the pixel bound first: 2048 by 2048 would be
    // 4,194,304 pixels, so it ends at 2000 by 2000. A side that would come out below one pixel is
    // raised to 1.
    const std::vector<Case> cases = {
        {{120, 80}, 240, 160},        {{300, 150}, 600, 300}, {{1500, 100}, 2048, 136},
        {{30000, 30000}, 2000, 2000}, {{0.1, 0.1}, 1, 1},     {{1e9, 1}, 2048, 1},
    };
    for (const Case& c : cases) {
        const CanvasSize canvas = svg_drawing_canvas(c.own);
        EXPECT_EQ(canvas.width, c.width) << c.own.width << "x" << c.own.height;
        EXPECT_EQ(canvas.height, c.height) << c.own.width << "x" << c.own.height;
        EXPECT_LE(canvas.width * canvas.height, svg_drawing_max_pixels);
    }
}

}  // namespace
}  // namespace converter_core
