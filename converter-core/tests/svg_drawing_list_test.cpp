// The closed list of what the drawing count models: a picture with anything off it, or a value
// the count could read otherwise than a reader, is drawn once into a PNG; a picture is counted at
// the size a reader shows it; the ordinary pictures of web pages stay SVG.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/svg/drawing_cost.hpp"
#include "engine/svg/sanitiser.hpp"

namespace converter_core {
namespace {

// The viewBox equals the width and height, so one unit of the content is one unit of the picture
// and the lengths in the cases can be read as they stand.
const std::string open_chart =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"300\" "
    "height=\"150\" viewBox=\"0 0 300 150\">";

// Gives the reason the picture is drawn instead of kept as SVG. An empty result also follows a
// failed sanitising or costing, but the expectations here have by then failed the test.
std::optional<std::string> drawn_because(const std::string& svg) {
    const auto sanitised = sanitised_svg(svg);
    EXPECT_TRUE(sanitised.has_value()) << (sanitised ? "" : sanitised.error()) << "\n" << svg;
    if (!sanitised) return std::nullopt;
    const auto cost = svg_drawing_cost(*sanitised);
    EXPECT_TRUE(cost.has_value());
    return cost ? cost->unbounded_by : std::nullopt;
}

struct Case {
    std::string name;
    std::string content;  // inside a 300 by 150 chart
};

// Joins count copies with nothing between them; a count of zero gives an empty string.
std::string repeated(int count, const std::string& part) {
    std::string text;
    for (int i = 0; i < count; ++i) text += part;
    return text;
}

// Many of these pictures would be cheap to draw. They must be turned down all the same, because
// the count has no model for something in them and its number could not be relied on.
TEST(SvgDrawingList, WhatIsOffTheListIsDrawn) {
    // Several cases show how far a count could go wrong. A pathLength of 1e8 on a 300 unit line
    // shrinks a dash of 1 to 0.000003 units, so 150 dashes become 50 million. A dash of 1em under
    // a font of 0.001 gives 150,000 dashes where a 16 unit font gives about 9. A reader drops the
    // invalid "4 oops" and keeps the 0.001 before it. The marker's path takes its dash from the
    // group around its definition, not from the polyline that uses it.
    const std::vector<Case> cases = {
        {"an element of no drawing the count models",
         "<view id=\"v\" viewBox=\"0 0 9 9\"/><rect width=\"9\" height=\"9\"/>"},
        {"an unknown element", "<blob><rect width=\"9\" height=\"9\"/></blob>"},
        {"pathLength on a dashed path",
         "<path d=\"M0 0H300\" stroke=\"#000\" stroke-dasharray=\"1 1\" pathLength=\"1e8\"/>"},
        {"vector-effect",
         "<g transform=\"scale(0.001)\"><path d=\"M0 0H3e5\" stroke=\"#000\" "
         "stroke-dasharray=\"1\" vector-effect=\"non-scaling-stroke\"/></g>"},
        {"a text shadow", "<text y=\"20\" style=\"text-shadow: 0 0 9px #000\">Shadowed</text>"},
        {"a CSS transform", "<rect width=\"9\" height=\"9\" style=\"transform: scale(1000)\"/>"},
        {"a custom property", "<rect width=\"9\" height=\"9\" style=\"--w: 2px; stroke-width: var(--w)\"/>"},
        {"calc()",
         "<rect width=\"9\" height=\"9\" stroke=\"#000\" style=\"stroke-width: calc(1px + 1px)\"/>"},
        {"inherit",
         "<g stroke-dasharray=\"0.01\"><path d=\"M0 0H300\" stroke=\"#000\" "
         "stroke-dasharray=\"inherit\"/></g>"},
        {"unset", "<path d=\"M0 0H300\" stroke=\"#000\" style=\"stroke-dasharray: unset\"/>"},
        {"!important", "<path d=\"M0 0H300\" stroke=\"#000\" style=\"stroke-dasharray: 4 2 !important\"/>"},
        {"a valid dash declaration followed by an invalid one",
         "<path d=\"M0 0H300\" stroke=\"#000\" style=\"stroke-dasharray: 0.001; stroke-dasharray: 4 "
         "oops\"/>"},
        {"a dash array in ems under a tiny font",
         "<g font-size=\"0.001\"><path d=\"M0 0H300\" stroke=\"#000\" stroke-dasharray=\"1em\"/></g>"},
        {"a dash array in exes under a tiny font",
         "<path d=\"M0 0H300\" stroke=\"#000\" font-size=\"0.001\" stroke-dasharray=\"1ex\"/>"},
        {"a marker whose content inherits a dash from its ancestors",
         "<g stroke-dasharray=\"0.001\"><defs><marker id=\"m\"><path d=\"M0 0H9\" "
         "stroke=\"#000\"/></marker></defs></g>"
         "<polyline points=\"0,0 9,9 20,0\" stroke=\"#000\" marker-mid=\"url(#m)\"/>"},
        {"a pseudo-class",
         "<style>rect:nth-last-of-type(2){fill:red}</style><rect width=\"9\" height=\"9\"/>"},
        {"an attribute selector", "<style>[width]{fill:red}</style><rect width=\"9\" height=\"9\"/>"},
        {"a sibling selector", "<style>rect + rect{fill:red}</style><rect width=\"9\" height=\"9\"/>"},
        {"an at-rule", "<style>@media print{rect{fill:red}}</style><rect width=\"9\" height=\"9\"/>"},
        {"a property off the list in the sheet",
         "<style>text{text-shadow:0 0 4px red}</style><text>a</text>"},
        {"a font-family list of many missing fonts",
         "<text y=\"20\" font-family=\"" + repeated(20, "NoSuchFont, ") + "serif\">a</text>"},
        {"a letter under many combining marks", "<text y=\"20\">a" + repeated(200, "\xCC\x81") + "</text>"},
        {"a Hebrew letter under many points",
         "<text y=\"20\">\xD7\x90" + repeated(200, "\xD6\xB8") + "</text>"},
        {"a Thai letter under many tone marks",
         "<text y=\"20\">\xE0\xB8\x81" + repeated(200, "\xE0\xB9\x88") + "</text>"},
        {"a Devanagari letter under many spacing vowel signs",
         "<text y=\"20\">\xE0\xA4\x95" + repeated(200, "\xE0\xA4\xBE") + "</text>"},
        {"a letter inside many enclosing circles",
         "<text y=\"20\">a" + repeated(200, "\xE2\x83\x9D") + "</text>"},
        {"a paint the count cannot read", "<rect width=\"9\" height=\"9\" fill=\"context-fill\"/>"},
        {"a length in a unit the count does not resolve", "<rect width=\"9vw\" height=\"9\"/>"},
    };
    for (const Case& c : cases) {
        const auto reason = drawn_because(open_chart + c.content + "</svg>");
        // Fatal, since the next line reads the reason.
        ASSERT_TRUE(reason.has_value()) << c.name;
        // The wording matters: a picture turned down because its count went over the budget would
        // also have a reason, but would not show that the list caught it.
        EXPECT_NE(reason->find("off the list"), std::string::npos) << c.name << ": " << *reason;
    }
}

// Each pair changes as little as it can between its two pictures, so a rule made too strict fails
// on the first and one made too loose fails on the second.
TEST(SvgDrawingList, AValueThatCanBeReadTwoWaysIsDrawnAndOneReadOneWayIsNot) {
    struct Pair {
        std::string name;
        std::string one_way;
        std::string two_ways;
    };
    // In the first pair 0.25em is 4 units at the initial font size of 16, or about 37 dashes over
    // 300 units; under a font of 0.01 it is 0.0025 units, or 60,000 dashes. Two valid dash
    // declarations have one outcome, as the last one wins, while "4 x" is dropped by a reader that
    // cannot parse it. The marker pair has the same dash of 2 both times, once on the marker's own
    // path and once inherited from around the definition.
    const std::vector<Pair> pairs = {
        {"dash array in ems", "<path d=\"M0 0H300\" stroke=\"#000\" stroke-dasharray=\"0.25em\"/>",
         "<path d=\"M0 0H300\" stroke=\"#000\" font-size=\"0.01\" stroke-dasharray=\"0.25em\"/>"},
        {"two dash declarations",
         "<path d=\"M0 0H300\" stroke=\"#000\" style=\"stroke-dasharray: 2; stroke-dasharray: 4 2\"/>",
         "<path d=\"M0 0H300\" stroke=\"#000\" style=\"stroke-dasharray: 4 2; stroke-dasharray: 4 x\"/>"},
        {"stroke width", "<path d=\"M0 0H300\" stroke=\"#000\" stroke-width=\"2px\"/>",
         "<path d=\"M0 0H300\" stroke=\"#000\" stroke-width=\"inherit\"/>"},
        {"a class rule", "<style>.a{fill:#c33}</style><rect class=\"a\" width=\"9\" height=\"9\"/>",
         "<style>.a:hover{fill:#c33}</style><rect class=\"a\" width=\"9\" height=\"9\"/>"},
        {"an empty attribute", "<text x=\"\">t</text>", "<text x=\"1vw\">t</text>"},
        {"a shape's size", "<rect width=\"9\" height=\"9\" style=\"width: 20px\"/>",
         "<rect width=\"9\" height=\"9\" style=\"width: 20vh\"/>"},
        {"a marker's own dash",
         "<defs><marker id=\"m\"><path d=\"M0 0H9\" stroke=\"#000\" stroke-dasharray=\"2\"/>"
         "</marker></defs><polyline points=\"0,0 9,9 20,0\" stroke=\"#000\" marker-mid=\"url(#m)\"/>",
         "<g stroke-dasharray=\"2\"><defs><marker id=\"m\"><path d=\"M0 0H9\" "
         "stroke=\"#000\"/></marker></defs></g>"
         "<polyline points=\"0,0 9,9 20,0\" stroke=\"#000\" marker-mid=\"url(#m)\"/>"},
    };
    for (const Pair& pair : pairs) {
        EXPECT_EQ(drawn_because(open_chart + pair.one_way + "</svg>"), std::nullopt) << pair.name;
        // Any reason will do here, unlike in the test above, which asks for the list by name.
        EXPECT_TRUE(drawn_because(open_chart + pair.two_ways + "</svg>").has_value()) << pair.name;
    }
}

// The size counted is not always the picture's own size: a root with only a viewBox has the box as
// its own size, yet a reader stretches it to the width of the page, and the work grows with the
// area shown.
TEST(SvgDrawingList, APictureIsCountedAtTheSizeAReaderShowsIt) {
    struct Sized {
        std::string name;
        std::string root;  // the attributes of the <svg> but its namespace
        std::string content;
        // True when the picture must be drawn into a PNG, false when it must stay SVG.
        bool drawn;
    };
    // The work of turbulence grows with the pixels covered times the octaves. At 24 by 24 that is
    // 576 * 10,000, or 5.76 million before the margin of the filter region; ten times the side
    // makes it a hundred times as much.
    const std::string turbulence =
        "<filter id=\"t\"><feTurbulence baseFrequency=\"0.5\" numOctaves=\"10000\"/></filter><rect "
        "width=\"24\" "
        "height=\"24\" filter=\"url(#t)\"/>";
    // Each of the 200 shapes covers the whole 60 by 30 picture and is painted through a layer of
    // its own, about 360,000 pixels in all. At a width of 1200 the scale is 20, so the same shapes
    // cover 400 times that, 144 million.
    const std::string faded = repeated(200, "<rect width=\"60\" height=\"30\" opacity=\"0.5\"/>");
    // 1.5em is 24 at the initial font size of 16. A percentage on one side is settled by the
    // other: with a height of 24 and a square viewBox the width is 24 too. A percentage width with
    // no height fixes nothing, so that icon is counted as a large one. In the filter region case
    // the icon is small, but the region of 200,000 by 200,000 units is what decides.
    const std::vector<Sized> cases = {
        {"an icon's filter with only a viewBox: shown as wide as the page", "viewBox=\"0 0 24 24\"",
         turbulence, true},
        {"the same icon sized 24 by 24", "width=\"24\" height=\"24\" viewBox=\"0 0 24 24\"", turbulence,
         false},
        {"the same icon sized 24 in ems of the initial font",
         "width=\"1.5em\" height=\"1.5em\" viewBox=\"0 0 24 24\"", turbulence, false},
        {"the same icon 24 high, its width a percentage: as wide as its proportions make it",
         "width=\"100%\" height=\"24\" viewBox=\"0 0 24 24\"", turbulence, false},
        {"the same icon 24 wide, its height a percentage",
         "width=\"24\" height=\"100%\" viewBox=\"0 0 24 24\"", turbulence, false},
        {"the same icon with a percentage width alone", "width=\"10%\" viewBox=\"0 0 24 24\"", turbulence,
         true},
        {"an icon whose filter region is far larger than the icon", "width=\"24\" height=\"24\"",
         "<filter id=\"f\" filterUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"200000\" height=\"200000\">"
         "<feGaussianBlur stdDeviation=\"2\"/></filter><rect width=\"24\" height=\"24\" filter=\"url(#f)\"/>",
         true},
        {"faded shapes shown at their own small size", "width=\"60\" height=\"30\" viewBox=\"0 0 60 30\"",
         faded, false},
        {"the same shapes with only a viewBox, shown as wide as the page", "viewBox=\"0 0 60 30\"", faded,
         true},
        {"the same shapes shown large by their width", "width=\"1200\" viewBox=\"0 0 60 30\"", faded, true},
    };
    for (const Sized& c : cases) {
        const auto reason =
            drawn_because("<svg xmlns=\"http://www.w3.org/2000/svg\" " + c.root + ">" + c.content + "</svg>");
        // Compares both ways, so a small picture that is drawn needlessly fails just as a large
        // one that stays SVG does; the message gives the reason found, if there was one.
        EXPECT_EQ(reason.has_value(), c.drawn) << c.name << ": " << reason.value_or("stays SVG");
    }
}

}  // namespace
}  // namespace converter_core
