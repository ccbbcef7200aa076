// The real renderer window typesets real formulas with KaTeX's fonts into PNG images.
#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "png_picture.hpp"
#include "real_renderer.hpp"
#include "scratch_folder.hpp"

namespace quirevane::window_tests {
namespace {

using namespace std::chrono_literals;

using Picture = test_support::PngPicture;
using test_support::decode_png;

// A run of inked columns (a glyph, or glyphs stacked over each other): its width and its top and
// bottom ink rows, counted from the top of all ink.
struct GlyphRun {
    int width = 0;
    int top = 0;
    int bottom = 0;
};

std::vector<GlyphRun> glyph_runs(const Picture& picture) {
    // The threshold the layout figures were measured with.
    const auto inked = [&](int x, int y) {
        const auto* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
        return p[3] > 128 && std::max({p[0], p[1], p[2]}) < 160;
    };
    struct Column {
        int top = -1;
        int bottom = -1;
    };
    std::vector<Column> columns(static_cast<std::size_t>(picture.width));
    int ink_top = picture.height;
    for (int x = 0; x < picture.width; ++x)
        for (int y = 0; y < picture.height; ++y)
            if (inked(x, y)) {
                if (columns[x].top < 0) columns[x].top = y;
                columns[x].bottom = y;
                ink_top = std::min(ink_top, y);
            }
    std::vector<GlyphRun> runs;
    bool in_run = false;
    for (const auto& column : columns) {
        if (column.top < 0) {
            in_run = false;
            continue;
        }
        if (!in_run) runs.push_back({0, column.top - ink_top, column.bottom - ink_top});
        in_run = true;
        auto& run = runs.back();
        ++run.width;
        run.top = std::min(run.top, column.top - ink_top);
        run.bottom = std::max(run.bottom, column.bottom - ink_top);
    }
    return runs;
}

std::string describe(const std::vector<GlyphRun>& runs) {
    std::string text;
    for (const auto& run : runs)
        text += "[" + std::to_string(run.width) + " wide, rows " + std::to_string(run.top) + "-" +
                std::to_string(run.bottom) + "] ";
    return text;
}

// The formulas through the real renderer window, `at_once` of them outstanding at a time.
std::expected<std::vector<services::FormulaRenderOutcome>, std::string> render_in_real_window(
    const std::vector<services::FormulaToRender>& formulas, std::size_t at_once) {
    test_support::ScratchFolder scratch("quirevane-formula-images");
    std::vector<services::FormulaRenderOutcome> outcomes;
    services::FormulaRendererTimings timings;
    timings.close_delay = 500ms;
    auto ran =
        with_real_renderer(scratch.path(), timings, [&](const services::RendererApplication& application) {
            outcomes = services::render_formula_batch(services::register_formula_result_listener(application),
                                                      formulas, at_once);
        });
    if (!ran) return std::unexpected(ran.error());
    return outcomes;
}

// Pictures from the real window keep KaTeX's layout: for each glyph run, the width and the top and
// bottom ink rows that the browser's own drawing of KaTeX's markup gives at scale 3 (22-pixel type;
// measured on the same fonts by the front end's browser test), so a relation sign drawn too high,
// a subscript not lowered, a clipped superscript or a tag over its formula shows.
TEST(FormulaImages, PicturesKeepKatexLayoutRowForRow) {
    const struct {
        services::FormulaToRender formula;
        std::vector<GlyphRun> layout;
    } cases[] = {
        {{"E=mc^2", false}, {{58, 13, 66}, {53, 37, 55}, {66, 32, 67}, {31, 32, 67}, {23, 0, 36}}},
        {{"a_{i}^{2}", false}, {{37, 32, 67}, {24, 0, 88}}},
        {{"\\frac{a}{b}", false}, {{30, 0, 82}}},
        {{"x\\tag{1}", true}, {{39, 26, 61}, {20, 0, 80}, {27, 8, 60}, {20, 0, 80}}},
    };
    constexpr int tolerance = 5;  // device pixels, under two CSS pixels at scale 3
    std::vector<services::FormulaToRender> formulas;
    for (const auto& row : cases) formulas.push_back(row.formula);
    const auto rendered = render_in_real_window(formulas, 4);
    ASSERT_TRUE(rendered) << rendered.error();
    const auto& outcomes = *rendered;
    ASSERT_EQ(outcomes.size(), formulas.size());
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        SCOPED_TRACE(formulas[i].latex);
        ASSERT_TRUE(outcomes[i]) << outcomes[i].error();
        const auto bytes = quirevane::common::decode_base64_strict(outcomes[i]->base64);
        ASSERT_TRUE(bytes);
        const auto picture = decode_png(*bytes);
        ASSERT_TRUE(picture);
        const auto runs = glyph_runs(*picture);
        const auto& layout = cases[i].layout;
        ASSERT_EQ(runs.size(), layout.size()) << describe(runs);
        for (std::size_t glyph = 0; glyph < runs.size(); ++glyph) {
            EXPECT_NEAR(runs[glyph].width, layout[glyph].width, tolerance)
                << "glyph " << glyph << ": " << describe(runs);
            EXPECT_NEAR(runs[glyph].top, layout[glyph].top, tolerance)
                << "glyph " << glyph << ": " << describe(runs);
            EXPECT_NEAR(runs[glyph].bottom, layout[glyph].bottom, tolerance)
                << "glyph " << glyph << ": " << describe(runs);
        }
    }
}

TEST(FormulaImages, RealFormulasBecomePlausiblePngs) {
    const std::vector<services::FormulaToRender> formulas = {
        {"x^2", false},
        {"x^2 + y^2 + z^2 + w^2 + v^2 + u^2", false},
        {"\\sum_{i=1}^{n} i^2", false},
        {"\\sum_{i=1}^{n} i^2", true},
        {"\\frac{a+b}{c+d}", true},
        {"\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", true},
        {"\\text{质量守恒} = m", false},
    };
    const auto rendered = render_in_real_window(formulas, 1);
    ASSERT_TRUE(rendered) << rendered.error();
    const auto& outcomes = *rendered;
    ASSERT_EQ(outcomes.size(), formulas.size());

    std::vector<Picture> pictures;
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        SCOPED_TRACE(formulas[i].latex);
        ASSERT_TRUE(outcomes[i]) << outcomes[i].error();
        const auto bytes = quirevane::common::decode_base64_strict(outcomes[i]->base64);
        ASSERT_TRUE(bytes) << "not bare Base64";
        auto picture = decode_png(*bytes);
        ASSERT_TRUE(picture) << "not a PNG";
        EXPECT_EQ(picture->width, static_cast<int>(outcomes[i]->width));
        EXPECT_EQ(picture->height, static_cast<int>(outcomes[i]->height));
        // Typeset at 22 pixels and captured at scale 3.
        EXPECT_GT(picture->height, 40);
        EXPECT_LT(picture->height, 600);
        EXPECT_GT(picture->dark_pixels(), 50) << "blank";
        // Cropped to the drawing with a margin of 3 pixels.
        EXPECT_FALSE(picture->column_drawn(0));
        EXPECT_FALSE(picture->column_drawn(picture->width - 1));
        pictures.push_back(std::move(*picture));
    }
    EXPECT_GT(pictures[1].width, 3 * pictures[0].width) << "a longer formula is wider";
    EXPECT_GT(pictures[3].height, pictures[2].height) << "a display formula is taller than inline";
    EXPECT_GT(pictures[3].width * pictures[3].height, pictures[2].width * pictures[2].height);
    EXPECT_GT(pictures[5].height, pictures[0].height) << "a matrix has two rows";
}

// What KaTeX cannot typeset, or refuses, comes back as a failure, never as a picture of an error.
TEST(FormulaImages, KatexErrorsAreFailures) {
    const struct {
        services::FormulaToRender formula;
        std::string error_part;
    } cases[] = {
        {{"\\frac{1}{", false}, "KaTeX parse error"},
        {{"\\foo{bar}", false}, "Undefined control sequence"},
        {{"x\\tag{1}", false}, "\\tag works only in display equations"},
        {{"\\href{https://a.example}{x}", false}, "KaTeX refused \\href"},
        {{"\\includegraphics{a.png}", true}, "KaTeX refused \\includegraphics"},
    };
    std::vector<services::FormulaToRender> formulas;
    for (const auto& row : cases) formulas.push_back(row.formula);
    formulas.push_back({"y^2", false});
    const auto rendered = render_in_real_window(formulas, 8);
    ASSERT_TRUE(rendered) << rendered.error();
    const auto& outcomes = *rendered;
    ASSERT_EQ(outcomes.size(), formulas.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].formula.latex);
        ASSERT_FALSE(outcomes[i]) << "rendered as a picture";
        EXPECT_NE(outcomes[i].error().find(cases[i].error_part), std::string::npos) << outcomes[i].error();
    }
    EXPECT_TRUE(outcomes.back()) << "the page goes on after errors";
}

}  // namespace
}  // namespace quirevane::window_tests
