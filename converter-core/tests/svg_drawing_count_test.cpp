// The drawing cost of SVG pictures as counted work: each factor of a reader's work grows the count,
// the budget lies between the ordinary and the costly size of each, and the pictures of ordinary
// pages stay SVG.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/svg/drawing_cost.hpp"
#include "engine/svg/path_data.hpp"
#include "engine/svg/sanitiser.hpp"
#include "engine/svg/style_values.hpp"
#include "svg_pictures.hpp"

namespace converter_core {
namespace {

SvgDrawingCost counted(const std::string& svg) {
    const auto sanitised = sanitised_svg(svg);
    EXPECT_TRUE(sanitised.has_value()) << (sanitised ? "" : sanitised.error());
    if (!sanitised) return {};
    const auto cost = svg_drawing_cost(*sanitised);
    EXPECT_TRUE(cost.has_value());
    return cost ? *cost : SvgDrawingCost{};
}

TEST(SvgDrawingCount, EachFactorStaysUnderTheBudgetAtAnOrdinarySizeAndGoesOverWhenCostly) {
    for (const auto& factor : quirevane::test_support::growing_svg_factors()) {
        SCOPED_TRACE(factor.name);
        const SvgDrawingCost ordinary = counted(factor.picture(factor.ordinary));
        const SvgDrawingCost costly = counted(factor.picture(factor.costly));
        EXPECT_EQ(ordinary.unbounded_by, std::nullopt);
        EXPECT_LT(ordinary.count, svg_drawing_budget / 4);
        ASSERT_TRUE(costly.unbounded_by.has_value());
        // A picture that moves is drawn once as a still whatever it counts; every other costly
        // picture counts well over the budget.
        if (factor.name != "animated shapes") {
            EXPECT_GT(costly.count, 1.3 * svg_drawing_budget) << *costly.unbounded_by;
            EXPECT_GT(costly.count, ordinary.count);
        }
    }
}

// However a shape comes to be painted from a layer of its own (faded, blended, or painted by a
// gradient that repeats, by its own attributes or by the picture's style sheet), it counts as a
// faded shape does, over the same shapes painted plainly.
TEST(SvgDrawingCount, EachWayOfPaintingAShapeFromALayerCountsAsALayer) {
    const std::string gradient =
        "<radialGradient id=\"r\" r=\"0.1\" spreadMethod=\"reflect\"><stop offset=\"0\"/><stop "
        "offset=\"1\" stop-color=\"#fff\"/></radialGradient>";
    const auto shapes = [&](const std::string& sheet, const std::string& paint) {
        std::string svg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"600\">" + gradient + sheet;
        for (int i = 0; i < 20; ++i)
            svg += "<rect class=\"a\" x=\"" + std::to_string(i % 2) + "\" width=\"1200\" height=\"600\" " +
                   paint + "/>";
        return svg + "</svg>";
    };
    const double plain = counted(shapes("", "fill=\"#08f\"")).count;
    const double faded = counted(shapes("", "fill=\"#08f\" fill-opacity=\"0.5\"")).count;
    ASSERT_GT(faded, 4 * plain);
    struct Form {
        std::string name;
        std::string sheet;
        std::string paint;
    };
    const std::vector<Form> forms = {
        {"a blend mode attribute", "", "fill=\"#08f\" mix-blend-mode=\"multiply\""},
        {"a blend mode in the style attribute", "", "fill=\"#08f\" style=\"mix-blend-mode: screen\""},
        {"a blend mode in the sheet", "<style>.a{mix-blend-mode:darken}</style>", "fill=\"#08f\""},
        {"a faded shape", "", "fill=\"#08f\" opacity=\"0.5\""},
        {"faded paint in the sheet", "<style>rect{fill-opacity:.5}</style>", "fill=\"#08f\""},
        {"a reflecting gradient", "", "fill=\"url(#r)\""},
        {"a reflecting gradient in the style attribute", "", "style=\"fill: url(#r)\""},
        {"a reflecting gradient in the sheet", "<style>.a{fill:url(#r)}</style>", ""},
    };
    for (const Form& form : forms) {
        const double count = counted(shapes(form.sheet, form.paint)).count;
        EXPECT_GE(count, faded) << form.name;
    }
    // A blend mode of "normal" and a gradient that pads paint plainly.
    EXPECT_LT(counted(shapes("<style>.a{mix-blend-mode:normal}</style>", "fill=\"#08f\"")).count, faded);
    EXPECT_LT(
        counted(shapes("<linearGradient id=\"p\"><stop offset=\"0\"/></linearGradient>", "fill=\"url(#p)\""))
            .count,
        faded);
}

TEST(SvgDrawingCount, OrdinaryPicturesStayVector) {
    for (const auto& picture : quirevane::test_support::ordinary_svg_pictures()) {
        const SvgDrawingCost cost = counted(picture.svg);
        EXPECT_EQ(cost.unbounded_by, std::nullopt) << picture.name;
        EXPECT_LT(cost.count, svg_drawing_budget / 2) << picture.name;
    }
}

TEST(SvgDrawingCount, PathDataIsMeasuredAsAReaderReadsIt) {
    struct Case {
        std::string data;
        double vertices;
        double length;
    };
    const std::vector<Case> cases = {
        {"M0 0L30 40", 2, 50},
        {"M0 0h10v10H0z", 5, 40},
        {"m0 0 10 0 0 10", 3, 20},
        {"M0 0L10 0L10 oops 20", 2, 10},
        {"M0 0a5 5 0 1010 0", 2, 10 * 3.14159265358979},
        {"M0 0c0 0 10 0 10 0", 2, 10},
        {"M1e1,0-10,0", 2, 20},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        const ShapeMeasure measure = measured_path(c.data);
        EXPECT_EQ(measure.vertices, c.vertices) << c.data;
        EXPECT_NEAR(measure.length, c.length, 1e-6) << c.data;
    }
    const ShapeMeasure triangle = measured_points("0,0 3,0 3,4", true);
    EXPECT_EQ(triangle.vertices, 3);
    EXPECT_DOUBLE_EQ(triangle.length, 12);
}

TEST(SvgDrawingCount, DashArraysGiveTheirDashesPerUnitOfOutline) {
    struct Case {
        std::string value;
        std::optional<double> dashes;
        bool counted = true;
    };
    const std::vector<Case> cases = {
        {"4 4", 0.125},
        {"4,2,2", 3.0 / 16},
        {"1px 1pt", 2 / (2 * (1 + 96.0 / 72))},
        {"none", std::nullopt},
        {"0 0", std::nullopt},
        {"4 -1", std::nullopt},
        {"10%", 1 / (2 * 10.0)},
        {"var(--d)", std::nullopt, false},
        {"calc(1px)", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto dashes = dashes_per_unit(c.value, 100);
        ASSERT_EQ(dashes.has_value(), c.counted) << c.value;
        if (!dashes) continue;
        ASSERT_EQ(dashes->has_value(), c.dashes.has_value()) << c.value;
        if (c.dashes) EXPECT_DOUBLE_EQ(**dashes, *c.dashes) << c.value;
    }
}

}  // namespace
}  // namespace converter_core
