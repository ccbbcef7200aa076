// The real renderer window typesets real formulas with KaTeX's fonts into PNG images.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base64.hpp"
#include "real_renderer.hpp"
#include "scratch_folder.hpp"

namespace quirevane::window_tests {
namespace {

using namespace std::chrono_literals;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    template <typename Test>
    int count(Test test) const {
        int matching = 0;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            matching += test(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]) ? 1 : 0;
        return matching;
    }
    // Whether any pixel of column x is drawn.
    bool column_drawn(int x) const {
        for (int y = 0; y < height; ++y)
            if (rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] > 2) return true;
        return false;
    }
};

std::optional<Picture> decode_png(const std::vector<std::uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

bool dark(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return a > 128 && std::max({r, g, b}) < 110;
}

// KaTeX draws a formula it cannot parse as its source text in red.
bool red(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return a > 128 && r > 150 && g < 90 && b < 90;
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
        {"\\frac{1}{", false},
    };
    test_support::ScratchFolder scratch("quirevane-formula-images");
    std::vector<services::FormulaRenderOutcome> outcomes;
    services::FormulaRendererTimings timings;
    timings.ready_wait = 30s;  // the first WebKit start on a loaded machine
    timings.close_delay = 500ms;
    auto ran =
        with_real_renderer(scratch.path(), timings, [&](const services::RendererApplication& application) {
            outcomes = services::render_formula_batch(services::register_formula_result_listener(application),
                                                      formulas, 1);
        });
    ASSERT_TRUE(ran) << ran.error();
    ASSERT_EQ(outcomes.size(), formulas.size());

    std::vector<Picture> pictures;
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        SCOPED_TRACE(formulas[i].latex);
        ASSERT_TRUE(outcomes[i]) << outcomes[i].error();
        const auto bytes = converter_core::decode_base64_strict(outcomes[i]->base64);
        ASSERT_TRUE(bytes) << "not bare Base64";
        auto picture = decode_png(*bytes);
        ASSERT_TRUE(picture) << "not a PNG";
        EXPECT_EQ(picture->width, static_cast<int>(outcomes[i]->width));
        EXPECT_EQ(picture->height, static_cast<int>(outcomes[i]->height));
        // Typeset at 22 pixels and captured at scale 3.
        EXPECT_GT(picture->height, 40);
        EXPECT_LT(picture->height, 600);
        EXPECT_GT(picture->count(dark) + picture->count(red), 50) << "blank";
        // Cropped to the drawing with a margin of 3 pixels.
        EXPECT_FALSE(picture->column_drawn(0));
        EXPECT_FALSE(picture->column_drawn(picture->width - 1));
        pictures.push_back(std::move(*picture));
    }
    EXPECT_GT(pictures[1].width, 3 * pictures[0].width) << "a longer formula is wider";
    EXPECT_GT(pictures[3].height, pictures[2].height) << "a display formula is taller than inline";
    EXPECT_GT(pictures[3].width * pictures[3].height, pictures[2].width * pictures[2].height);
    EXPECT_GT(pictures[5].height, pictures[0].height) << "a matrix has two rows";
    EXPECT_EQ(pictures[7].count(red) > 100, true) << "the invalid formula shows its source in red";
    EXPECT_EQ(pictures[0].count(red), 0);
}

}  // namespace
}  // namespace quirevane::window_tests
