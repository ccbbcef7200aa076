// SVG pictures judged by drawing them once: each kind of ordinary picture stays SVG, each class of
// costly picture (many times the budget) is drawn into a PNG or refused with the reason, a picture
// that draws nothing but costs little stays SVG, identical pictures are drawn once, and a draw
// over the budget gives the PNG of that draw.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <string>
#include <vector>

#include "engine/pictures/image_processor.hpp"
#include "engine/svg/drawing.hpp"
#include "engine/svg/drawing_bounds.hpp"
#include "png_picture.hpp"
#include "svg_pictures.hpp"

namespace converter_core {
namespace {

using quirevane::test_support::SvgPicture;
using ::testing::HasSubstr;

std::expected<BookPicture, std::string> stored(const std::string& svg) {
    return book_picture(std::vector<std::uint8_t>(svg.begin(), svg.end()), "image/svg+xml", "");
}

TEST(SvgMeasuredPictures, EachKindOfOrdinaryPictureStaysSvg) {
    for (const SvgPicture& picture : quirevane::test_support::ordinary_svg_pictures()) {
        const auto kept = stored(picture.svg);
        ASSERT_TRUE(kept.has_value()) << picture.name << ": " << kept.error();
        EXPECT_EQ(kept->extension, "svg") << picture.name;
        EXPECT_FALSE(kept->shown_size.has_value()) << picture.name;
    }
}

// Each class at a size whose draw takes many times the budget, were it let finish.
std::vector<SvgPicture> costly_pictures() {
    std::vector<SvgPicture> pictures;
    // Stacked combining marks grown twentyfold are laid out as one cluster, which the engine and
    // readers draw at once: that class is measured at its own size by bench/svg_drawing_budget. One
    // long text run grown twentyfold draws close to the budget, so its class stands here as the
    // glyphs factor grown a hundredfold past its costly count.
    for (SvgPicture& picture : quirevane::test_support::costly_svg_classes(20))
        if (!picture.name.starts_with("combining marks") && picture.name != "one long text run")
            pictures.push_back(std::move(picture));
    for (const auto& factor : quirevane::test_support::growing_svg_factors()) {
        for (std::string_view endless : {"glyphs", "text spans", "gradient stops", "nested blend groups",
                                         "texts of their own font sizes"}) {
            const int growth = factor.name == "glyphs" ? 100 : 10;
            if (factor.name == endless)
                pictures.push_back({factor.name, factor.picture(factor.costly * growth)});
        }
    }
    return pictures;
}

TEST(SvgMeasuredPictures, EachClassOfCostlyPictureIsDrawnOrRefused) {
    const std::vector<SvgPicture> pictures = costly_pictures();
    std::vector<std::future<std::expected<BookPicture, std::string>>> outcomes;
    for (const SvgPicture& picture : pictures)
        outcomes.push_back(std::async(std::launch::async, [&picture] { return stored(picture.svg); }));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto outcome = outcomes[i].get();
        if (outcome) {
            EXPECT_EQ(outcome->extension, "png") << pictures[i].name;
            EXPECT_TRUE(outcome->shown_size.has_value()) << pictures[i].name;
        } else {
            EXPECT_THAT(outcome.error(), HasSubstr("SVG picture")) << pictures[i].name;
            EXPECT_GT(outcome.error().size(), std::string("SVG picture could not be drawn: ").size())
                << pictures[i].name;
        }
    }
}

// What a reader paints as nothing, at once: kept as it is.
TEST(SvgMeasuredPictures, ACheapPictureThatDrawsNothingStaysSvg) {
    const std::vector<SvgPicture> blank = {
        {"no shapes", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"30\"/>"},
        {"a shape without paint",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"30\"><rect width=\"60\" "
         "height=\"30\" fill=\"none\"/><text y=\"20\" fill=\"transparent\">hidden</text></svg>"},
    };
    for (const SvgPicture& picture : blank) {
        const auto kept = stored(picture.svg);
        ASSERT_TRUE(kept.has_value()) << picture.name << ": " << kept.error();
        EXPECT_EQ(kept->extension, "svg") << picture.name;
    }
}

TEST(SvgMeasuredPictures, IdenticalPicturesAreDrawnOnce) {
    std::string chart = quirevane::test_support::ordinary_svg_pictures().at(3).svg;
    chart.insert(chart.find(' '), " id=\"drawn-once\"");
    const std::size_t before = svg_pictures_drawn();
    std::vector<std::future<std::expected<BookPicture, std::string>>> outcomes;
    for (int i = 0; i < 6; ++i)
        outcomes.push_back(std::async(std::launch::async, [&] { return stored(chart); }));
    for (auto& outcome : outcomes) {
        const auto kept = outcome.get();
        ASSERT_TRUE(kept.has_value()) << kept.error();
        EXPECT_EQ(kept->extension, "svg");
    }
    EXPECT_EQ(svg_pictures_drawn(), before + 1);
}

// A draw of the picture over the budget holds its PNG; one under it holds none.
TEST(SvgMeasuredPictures, ADrawOverTheBudgetGivesThePngOfThatDraw) {
    const std::string square =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" "
        "height=\"10\" "
        "fill=\"#ff0000\"/></svg>";
    const auto over = draw_svg(square, {20, 20}, 0);
    ASSERT_TRUE(over.has_value()) << over.error().reason;
    const auto png = quirevane::test_support::decode_png(over->png);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, 20);
    EXPECT_EQ(png->count([](int r, int g, int b, int a) { return r == 255 && g == 0 && b == 0 && a == 255; }),
              400);
    const auto under = draw_svg(square, {20, 20}, std::numeric_limits<std::uint32_t>::max());
    ASSERT_TRUE(under.has_value()) << under.error().reason;
    EXPECT_TRUE(under->png.empty());
}

}  // namespace
}  // namespace converter_core
