// The sanitiser keeps of an SVG picture only what the drawing engine paints the way readers do,
// and the placement and rendering hints readers honour at no work of their own: each kept name
// stays wherever it is written, each other name goes, and a sanitised picture of an ordinary kind
// draws the same pixels as the picture it came from.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/svg/cheap_bound.hpp"
#include "engine/svg/drawing.hpp"
#include "engine/svg/sanitiser.hpp"
#include "svg_pictures.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;

const std::string open_svg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
    "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\" width=\"100\" height=\"60\">";

std::string sanitised(const std::string& svg) {
    auto cleaned = sanitised_svg(svg);
    EXPECT_TRUE(cleaned.has_value()) << svg;
    return cleaned.value_or("");
}

// A CSS property with a value it is given; whether it stays in a style attribute and a style
// sheet, and whether it stays as an attribute of the same name (nothing: not tried).
struct PropertyRow {
    std::string name;
    std::string value;
    std::optional<bool> kept_in_style;
    std::optional<bool> kept_as_attribute;
};

struct Declared {
    std::string name;
    std::string value;
};

// clang-format off
// Painted by the engine as by readers.
const std::vector<Declared> drawn = {
    {"fill", "#369"}, {"stroke", "#369"}, {"color", "#369"}, {"stop-color", "#369"}, {"flood-color", "#369"},
    {"lighting-color", "#369"}, {"opacity", "0.5"}, {"fill-opacity", "0.5"}, {"stroke-opacity", "0.5"},
    {"stop-opacity", "0.5"}, {"flood-opacity", "0.5"}, {"stroke-width", "3"}, {"stroke-dashoffset", "3"},
    {"letter-spacing", "3"}, {"font-size", "3"}, {"x", "3"}, {"y", "3"}, {"width", "3"}, {"height", "3"},
    {"r", "3"}, {"rx", "3"}, {"ry", "3"}, {"cx", "3"}, {"cy", "3"}, {"fill-rule", "evenodd"},
    {"clip-rule", "evenodd"}, {"stroke-linecap", "round"}, {"stroke-linejoin", "bevel"},
    {"stroke-miterlimit", "2"}, {"stroke-dasharray", "4 2"}, {"paint-order", "stroke"},
    {"writing-mode", "tb"}, {"text-decoration", "underline"}, {"font-family", "serif"},
    {"font-weight", "bold"}, {"font-style", "italic"}, {"font-stretch", "condensed"},
    {"text-anchor", "middle"}, {"baseline-shift", "super"}, {"direction", "rtl"},
    {"unicode-bidi", "bidi-override"}, {"shape-rendering", "crispEdges"},
    {"text-rendering", "optimizeSpeed"}, {"color-interpolation-filters", "sRGB"}, {"clip-path", "url(#a)"},
    {"mask", "url(#a)"}, {"filter", "url(#a)"}, {"filter", "blur(2px) drop-shadow(1px 1px 1px red)"},
    {"marker-start", "url(#a)"}, {"marker-mid", "url(#a)"}, {"marker-end", "url(#a)"},
    {"mask-type", "alpha"}, {"display", "none"}, {"visibility", "hidden"}, {"overflow", "visible"},
    {"transform", "rotate(10deg)"}};

// Painted by the engine as by readers, from style only: neither reads them as attributes.
const std::vector<Declared> style_only = {
    {"font", "bold 12px serif"}, {"marker", "url(#a)"}, {"mix-blend-mode", "multiply"},
    {"isolation", "isolate"}};

// Placed or hinted by readers and left out by the engine, at no work of their own: kept, as
// attributes where SVG has them as presentation attributes.
const std::vector<Declared> laid_out = {
    {"vector-effect", "non-scaling-stroke"}, {"dominant-baseline", "middle"},
    {"alignment-baseline", "middle"}, {"word-spacing", "4px"}, {"white-space", "pre"},
    {"font-variant", "small-caps"}, {"transform-origin", "center"}, {"clip", "rect(0 20px 20px 0)"},
    {"image-rendering", "pixelated"}, {"color-interpolation", "linearRGB"},
    {"glyph-orientation-vertical", "0"}};
const std::vector<Declared> laid_out_in_style = {
    {"font-kerning", "none"}, {"font-variant-caps", "small-caps"}, {"font-feature-settings", "'smcp'"},
    {"text-decoration-line", "underline"}, {"text-decoration-style", "wavy"}, {"text-orientation", "upright"},
    {"transform-box", "fill-box"}};

// Effects painted by readers and not by the engine; then what is painted by nobody, or only as a
// page lays out its boxes.
const std::vector<Declared> not_drawn = {
    {"text-shadow", "0 0 9px red"}, {"box-shadow", "0 0 9px red"}, {"backdrop-filter", "blur(4px)"},
    {"animation", "k 1s infinite"}, {"transition", "fill 1s"}, {"offset-path", "path('M0 0L9 9')"},
    {"enable-background", "new"}, {"vertical-align", "middle"}, {"margin-left", "8px"}, {"line-height", "2"},
    {"pointer-events", "none"}, {"cursor", "pointer"}, {"background", "red"}};
// clang-format on

std::vector<PropertyRow> property_rows() {
    std::vector<PropertyRow> rows;
    for (const auto& [name, value] : drawn) rows.push_back({name, value, true, true});
    for (const auto& [name, value] : style_only) rows.push_back({name, value, true, false});
    for (const auto& [name, value] : laid_out) rows.push_back({name, value, true, true});
    for (const auto& [name, value] : laid_out_in_style) rows.push_back({name, value, true, false});
    for (const auto& [name, value] : not_drawn) rows.push_back({name, value, false, false});
    // Names that cannot be attributes: a custom property stays for the var() of what is kept; and
    // path data, an attribute, which as a property only readers draw.
    rows.push_back({"-webkit-text-stroke", "2px red", false, std::nullopt});
    rows.push_back({"--accent", "red", true, std::nullopt});
    rows.push_back({"d", "path('M0 0L9 9')", false, std::nullopt});
    return rows;
}

// An element that may carry the presentation attribute, with what it must carry beside it: a
// shape for its own geometry, a stop or a filter primitive for theirs, a group for the rest.
std::string element_carrying(const std::string& name, const std::string& attribute) {
    if (name == "cx" || name == "cy") return "<circle r=\"1\" " + attribute + "/>";
    if (name == "r") return "<circle " + attribute + "/>";
    if (name == "width") return "<rect height=\"5\" " + attribute + "/>";
    if (name == "height") return "<rect width=\"5\" " + attribute + "/>";
    if (name == "x" || name == "y" || name == "rx" || name == "ry")
        return "<rect width=\"5\" height=\"5\" " + attribute + "/>";
    if (name.starts_with("stop-")) return "<stop offset=\"0\" " + attribute + "/>";
    if (name.starts_with("flood-")) return "<feFlood " + attribute + "/>";
    if (name == "lighting-color") return "<feDiffuseLighting " + attribute + "/>";
    return "<g " + attribute + "/>";
}

TEST(SvgDrawnNames, EachPropertyStaysOrGoesWhereverItIsWritten) {
    for (const PropertyRow& row : property_rows()) {
        SCOPED_TRACE(row.name);
        const std::string declaration = row.name + ":" + row.value;
        if (row.kept_in_style) {
            const std::string style =
                sanitised(open_svg + "<rect width=\"5\" height=\"5\" style=\"" + declaration + "\"/></svg>");
            EXPECT_EQ(style.find("style=\"" + declaration + "\"") != std::string::npos, *row.kept_in_style)
                << style;
            const std::string beside =
                sanitised(open_svg + "<rect width=\"5\" height=\"5\" style=\"fill:red;" + declaration +
                          ";stroke:blue\"/></svg>");
            EXPECT_THAT(beside, HasSubstr(*row.kept_in_style ? "fill:red;" + declaration + ";stroke:blue"
                                                             : "fill:red;stroke:blue"));
            const std::string sheet =
                sanitised(open_svg + "<style>@media screen{rect{" + declaration +
                          "}}.a{fill:red}</style><rect class=\"a\" width=\"5\" height=\"5\"/></svg>");
            EXPECT_THAT(sheet, HasSubstr(*row.kept_in_style ? "@media screen{rect{" + declaration + "}}"
                                                            : "@media screen{rect{}}"));
            EXPECT_THAT(sheet, HasSubstr(".a{fill:red}"));
        }
        if (row.kept_as_attribute) {
            const std::string attribute = row.name + "=\"" + row.value + "\"";
            const std::string kept = sanitised(open_svg + element_carrying(row.name, attribute) + "</svg>");
            // One that the book's schema refuses on every element (an SVG 2 one) stays as the
            // declaration of the element's style that readers read it as.
            const bool stays = kept.find(attribute) != std::string::npos ||
                               kept.find("style=\"" + declaration + "\"") != std::string::npos;
            EXPECT_EQ(stays, *row.kept_as_attribute) << kept;
        }
    }
}

// The names are matched as a reader reads them: escaped, commented, in any letter case.
TEST(SvgDrawnNames, NamesAreReadHoweverTheyAreSpelt) {
    struct Case {
        std::string style;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"FILL:red;Vertical-Align:middle", "FILL:red;"},
        {"f\\69ll:red;margin-\\6c eft:8px", "f\\69ll:red;"},
        {"fill/* paint */:red;margin/**/-left:8px", "fill/* paint */:red;"},
        {"  stroke : blue ; ; text-shadow : 0 0 1px red ", "  stroke : blue ; ;"},
        {"fill:url('#a;b');background:url(#c)", "fill:url('#a;b');"},
    };
    for (const Case& c : cases) {
        const std::string cleaned =
            sanitised(open_svg + "<rect width=\"5\" height=\"5\" style=\"" + c.style + "\"/></svg>");
        EXPECT_THAT(cleaned, HasSubstr("style=\"" + c.kept + "\"")) << c.style;
    }
    const std::string attributes =
        sanitised(open_svg +
                  "<rect FILL=\"red\" Enable-Background=\"new\" STROKE-WIDTH=\"2\" width=\"5\" "
                  "height=\"5\"/></svg>");
    // A name a reader folds is written in the case of the book's schema.
    EXPECT_THAT(attributes, HasSubstr("<rect fill=\"red\" stroke-width=\"2\" width=\"5\" height=\"5\"/>"));
}

TEST(SvgDrawnNames, EachAttributeStaysOrGoes) {
    // Each on an element that may carry it, with what that element must carry beside it.
    struct Row {
        std::string attribute;
        bool kept;
        std::string element = "g";
    };
    const std::vector<Row> rows = {
        {"id=\"a\"", true},
        {"class=\"a b\"", true},
        {"lang=\"fr\"", true},
        {"xml:lang=\"fr\"", true},
        {"xml:space=\"preserve\"", true},
        {"xlink:href=\"#a\"", true, "use"},
        {"href=\"#a\"", true, "use"},
        {"role=\"img\"", true},
        {"aria-label=\"Sales\"", true},
        // The book's schema knows no data attributes.
        {"data-series=\"2\"", false},
        {"viewBox=\"0 0 9 9\"", true, "symbol"},
        {"preserveAspectRatio=\"none\"", true, "symbol"},
        {"d=\"M0 0L9 9\"", true, "path"},
        {"points=\"0,0 9,9\"", true, "polygon"},
        {"x1=\"1\"", true, "line"},
        {"dx=\"1\"", true, "text"},
        // Nor the focal radius of SVG 2.
        {"fr=\"0.2\"", false, "radialGradient"},
        {"gradientTransform=\"rotate(9)\"", true, "linearGradient"},
        {"patternUnits=\"userSpaceOnUse\"", true, "pattern"},
        {"orient=\"auto-start-reverse\"", true, "marker"},
        {"markerUnits=\"userSpaceOnUse\"", true, "marker"},
        {"stdDeviation=\"2\"", true, "feGaussianBlur"},
        {"kernelMatrix=\"1 0 0 0 1 0 0 0 1\"", true, "feConvolveMatrix"},
        {"systemLanguage=\"fr\"", true},
        {"requiredExtensions=\"http://www.w3.org/1999/xhtml\"", false},
        {"startOffset=\"10%\"", true, "textPath"},
        {"textLength=\"40\"", true, "text"},
        {"lengthAdjust=\"spacingAndGlyphs\"", true, "text"},
        {"rotate=\"30\"", true, "text"},
        // A path's own length, by which readers scale its dash pattern.
        {"pathLength=\"10\"", true, "path"},
        {"requiredFeatures=\"http://www.w3.org/TR/SVG11/feature#Shape\"", false},
        {"media=\"print\"", true, "style"},
        {"version=\"1.1\"", false},
        {"baseProfile=\"full\"", false},
        {"tabindex=\"0\"", false},
        {"focusable=\"false\"", false},
        {"xlink:title=\"node 1\"", false},
        {"xlink:show=\"new\"", false},
        {"inkscape:label=\"Layer 1\"", false},
        {"sodipodi:nodetypes=\"ccc\"", false},
        {"unknown=\"1\"", false},
    };
    for (const Row& row : rows) {
        std::string beside;
        if (row.element == "path" && !row.attribute.starts_with("d=")) beside = " d=\"M0 0\"";
        if (row.element == "feConvolveMatrix") beside = " order=\"3\"";
        const std::string cleaned =
            sanitised(open_svg + "<" + row.element + beside + " " + row.attribute + "/><g id=\"a\"/></svg>");
        EXPECT_EQ(cleaned.find(row.attribute) != std::string::npos, row.kept)
            << row.attribute << ": " << cleaned;
    }
}

// The names of a text, separated by blanks.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> found;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) found.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return found;
}

// What the element must carry in the book's schema, which readers need to paint it.
std::string must_carry(const std::string& element) {
    const std::vector<std::pair<std::string, std::string>> carried = {
        {"path", " d=\"M0 0\""},
        {"rect", " width=\"1\" height=\"1\""},
        {"circle", " r=\"1\""},
        {"ellipse", " rx=\"1\" ry=\"1\""},
        {"polygon", " points=\"0,0 1,1\""},
        {"polyline", " points=\"0,0 1,1\""},
        {"image", " width=\"1\" height=\"1\""},
        {"stop", " offset=\"0\""},
        {"feFuncR", " type=\"identity\""},
        {"feFuncG", " type=\"identity\""},
        {"feFuncB", " type=\"identity\""},
        {"feFuncA", " type=\"identity\""},
        {"feBlend", " in2=\"SourceGraphic\""},
        {"feComposite", " in2=\"SourceGraphic\""},
        {"feDisplacementMap", " in2=\"SourceGraphic\""},
        {"feConvolveMatrix", " order=\"1\" kernelMatrix=\"1\""}};
    for (const auto& [name, attributes] : carried) {
        if (name == element) return attributes;
    }
    return "";
}

// An element the engine draws stays with its words; any other SVG element goes with all it holds,
// as readers show nothing of an unknown element.
TEST(SvgDrawnNames, EachElementStaysOrGoesWithWhatItHolds) {
    const std::vector<std::string> kept = words(
        "svg g defs symbol use a switch title desc style path rect circle ellipse line polyline "
        "polygon text tspan textPath image linearGradient radialGradient stop clipPath marker mask "
        "pattern filter feBlend feColorMatrix feComponentTransfer feFuncR feFuncG feFuncB feFuncA "
        "feComposite feConvolveMatrix feDiffuseLighting feDisplacementMap feDistantLight "
        "feDropShadow feFlood feGaussianBlur feImage feMerge feMergeNode feMorphology feOffset "
        "fePointLight feSpecularLighting feSpotLight feTile feTurbulence");
    const std::vector<std::string> gone = words(
        "metadata tref view font glyph altGlyph hatch cursor video meshgradient color-profile "
        "solidcolor unknown");
    for (const auto& [names, stays] : {std::pair{kept, true}, std::pair{gone, false}}) {
        for (const std::string& name : names) {
            const std::string element =
                fmt::format("<{0} id=\"e\"{1}>words of {0}</{0}>", name, must_carry(name));
            const std::string cleaned =
                sanitised(open_svg + "<text>before " + element + " after</text>" + element + "</svg>");
            EXPECT_EQ(cleaned.find(element) != std::string::npos, stays) << name << ": " << cleaned;
            EXPECT_EQ(cleaned.find("words of") != std::string::npos, stays) << name << ": " << cleaned;
            EXPECT_THAT(cleaned, HasSubstr("before ")) << name;
            EXPECT_THAT(cleaned, HasSubstr(" after</text>")) << name;
        }
    }
}

// Pictures that use what the engine paints beside what only readers paint or nobody paints.
std::vector<quirevane::test_support::SvgPicture> pictures_of_mixed_names() {
    const std::string open = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"120\">";
    return {
        {"outlined labels painted stroke first",
         open + "<style>.o{paint-order:stroke markers}</style><text x=\"10\" y=\"50\" font-size=\"40\" "
                "fill=\"#fc0\" stroke=\"#333\" stroke-width=\"6\" paint-order=\"stroke\">Ab</text><text "
                "class=\"o\" x=\"100\" y=\"50\" font-size=\"40\" fill=\"#fc0\" stroke=\"#333\" "
                "stroke-width=\"6\">Cd</text></svg>"},
        {"strokes that keep their width when scaled",
         open + "<g transform=\"scale(4)\"><path d=\"M2 2L40 25\" stroke=\"#c00\" stroke-width=\"2\" "
                "vector-effect=\"non-scaling-stroke\"/><rect x=\"5\" y=\"10\" width=\"20\" height=\"10\" "
                "fill=\"none\" stroke=\"#00c\" style=\"vector-effect:non-scaling-stroke\"/></g></svg>"},
        {"vertical text",
         open + "<text x=\"30\" y=\"10\" font-size=\"20\" writing-mode=\"tb\">縦書き</text><text x=\"80\" "
                "y=\"10\" font-size=\"20\" style=\"writing-mode:vertical-rl\">ab</text></svg>"},
        {"underlined and struck labels",
         open + "<text x=\"10\" y=\"40\" font-size=\"24\" text-decoration=\"underline\">Under</text><text "
                "x=\"10\" y=\"90\" font-size=\"24\" style=\"text-decoration:line-through;"
                "text-decoration-color:red\">Struck</text></svg>"},
        {"shapes turned by the transform property",
         open +
             "<style>.t{transform:translate(20px,10px) rotate(15deg)}</style><rect class=\"t\" width=\"60\" "
             "height=\"30\" fill=\"#396\"/><circle cx=\"150\" cy=\"60\" r=\"20\" style=\"transform:"
             "scale(0.5);transform-origin:center\"/></svg>"},
        {"shapes sized by geometry properties",
         open + "<style>rect.s{width:50px;height:20px;rx:5px}circle{r:15px;cx:150px;cy:60px}</style><rect "
                "class=\"s\" x=\"10\" y=\"10\" fill=\"#933\"/><circle fill=\"#339\"/><path d=\"M0 100L50 "
                "110\" stroke=\"black\" style=\"d:path('M0 0L200 120')\"/></svg>"},
        {"blended and isolated groups",
         open +
             "<rect width=\"120\" height=\"80\" fill=\"#ff0\"/><g style=\"isolation:isolate\"><rect x=\"40\" "
             "y=\"30\" width=\"120\" height=\"80\" fill=\"#0ff\" style=\"mix-blend-mode:multiply\"/></g>"
             "<circle cx=\"60\" cy=\"60\" r=\"30\" fill=\"#f0f\" style=\"mix-blend-mode:screen\"/></svg>"},
        {"filters of CSS functions and masks of alpha",
         open +
             "<mask id=\"m\" style=\"mask-type:alpha\"><circle cx=\"150\" cy=\"60\" r=\"40\"/></mask><rect "
             "x=\"20\" y=\"20\" width=\"60\" height=\"60\" fill=\"#c30\" style=\"filter:blur(2px) "
             "drop-shadow(4px 4px 2px #000) grayscale(0.5)\"/><rect x=\"100\" width=\"100\" height=\"120\" "
             "fill=\"#06c\" mask=\"url(#m)\"/></svg>"},
        {"labels placed on baselines and fitted to lengths",
         open +
             "<line x1=\"0\" y1=\"60\" x2=\"200\" y2=\"60\" stroke=\"#999\"/><text x=\"10\" y=\"60\" "
             "font-size=\"18\" dominant-baseline=\"middle\" textLength=\"120\" "
             "lengthAdjust=\"spacingAndGlyphs\">middle <tspan alignment-baseline=\"hanging\" "
             "baseline-shift=\"super\">up</tspan></text><text x=\"10\" y=\"100\" font-size=\"18\" "
             "rotate=\"20\" style=\"word-spacing:20px;font-variant:small-caps\">turned words</text></svg>"},
        {"a curved label",
         open + "<path id=\"arc\" d=\"M20 100Q100 0 180 100\" fill=\"none\" stroke=\"#ccc\"/><text "
                "font-size=\"16\"><textPath href=\"#arc\" startOffset=\"10%\">along the arc</textPath></text>"
                "</svg>"},
        {"an editor's drawing with page effects",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/"
         "inkscape\" xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\" width=\"200\" "
         "height=\"120\" version=\"1.1\" enable-background=\"new 0 0 200 120\"><sodipodi:namedview "
         "pagecolor=\"#fff\"/><metadata>made by hand</metadata><g inkscape:label=\"Layer\" "
         "inkscape:groupmode=\"layer\" style=\"vertical-align:middle;margin-left:8px;cursor:pointer\"><rect "
         "x=\"10\" y=\"10\" width=\"100\" height=\"60\" rx=\"6\" fill=\"#eee\" stroke=\"#444\" "
         "style=\"box-shadow:0 0 9px red;-webkit-filter:blur(1px)\"/><text x=\"20\" y=\"45\" "
         "font-size=\"16\" style=\"text-shadow:1px 1px 2px red;line-height:2\" "
         "sodipodi:role=\"line\">Button</text></g><unknown><rect width=\"5\" height=\"5\"/></unknown>"
         "</svg>"},
    };
}

std::vector<quirevane::test_support::SvgPicture> compared_pictures() {
    auto pictures = quirevane::test_support::ordinary_svg_pictures();
    for (auto& picture : pictures_of_mixed_names()) pictures.push_back(std::move(picture));
    return pictures;
}

// The sanitised picture and the picture it came from, each drawn by the engine whatever its CPU
// time, give the same PNG: nothing the engine paints is lost.
TEST(SvgDrawnNames, ASanitisedPictureDrawsTheSamePixelsAsTheOriginal) {
    for (const auto& picture : compared_pictures()) {
        SCOPED_TRACE(picture.name);
        const std::string cleaned = sanitised(picture.svg);
        const auto size = svg_size_within_cheap_bound(cleaned);
        ASSERT_TRUE(size.has_value()) << size.error();
        const CanvasSize canvas = svg_drawing_canvas(*size);
        const auto original = draw_svg(picture.svg, canvas, 0);
        const auto drawn = draw_svg(cleaned, canvas, 0);
        ASSERT_TRUE(original.has_value()) << original.error().reason;
        ASSERT_TRUE(drawn.has_value()) << drawn.error().reason;
        ASSERT_FALSE(drawn->png.empty());
        EXPECT_TRUE(drawn->png == original->png);
    }
}

TEST(SvgDrawnNames, SanitisingTwiceGivesTheSameText) {
    for (const auto& picture : compared_pictures()) {
        const std::string once = sanitised(picture.svg);
        EXPECT_EQ(sanitised(once), once) << picture.name;
    }
}

}  // namespace
}  // namespace converter_core
