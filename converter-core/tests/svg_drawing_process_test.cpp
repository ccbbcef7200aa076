// The long-lived drawing processes: one serves many pictures, a picture that runs out of a bound
// is refused with its reason and the next picture is drawn by a fresh process, no process is left
// unreaped, and the drawn PNG holds the picture's colours.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "child_processes.hpp"
#include "engine/svg/drawing.hpp"
#include "engine/svg/drawing_process.hpp"
#include "png_picture.hpp"
#include "svg_drawn_png.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;

constexpr CanvasSize chart_canvas{240, 120};

std::string chart(int i) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"60\"><defs><marker id=\"a\" "
           "markerWidth=\"6\" markerHeight=\"6\" refX=\"3\" refY=\"3\" orient=\"auto\"><path d=\"M0 0L6 3L0 "
           "6z\"/></marker></defs><polyline points=\"0," +
           std::to_string(10 + i % 40) + " 60,30 110," + std::to_string(50 - i % 40) +
           "\" stroke=\"navy\" stroke-dasharray=\"4 2\" fill=\"none\" marker-end=\"url(#a)\"/></svg>";
}

// The processes this test started that have ended but were not reaped.
int unreaped_children() {
    int zombies = 0;
    for (const testing::ChildProcess& child : testing::child_processes()) zombies += child.state == 'Z';
    return zombies;
}

struct Overrun {
    std::string name;
    std::string svg;
    CanvasSize canvas;
};

std::vector<Overrun> overruns() {
    // A text whose every glyph has a place of its own: each is laid out alone, and three hundred
    // thousand of them need more memory, and more CPU time, than a drawing may have.
    std::string places;
    for (int i = 0; i < 300'000; ++i) places += std::to_string(i % 1000) + ' ';
    return {
        {"turbulence of endless octaves",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"30\"><filter "
         "id=\"t\"><feTurbulence "
         "baseFrequency=\"0.001\" numOctaves=\"100000\"/></filter><rect width=\"60\" height=\"30\" "
         "filter=\"url(#t)\"/></svg>",
         {120, 60}},
        {"a text of glyphs placed one by one",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1024\" height=\"1024\"><text x=\"" + places +
             "\" y=\"20\" font-size=\"10\">" + std::string(300'000, 'w') + "</text></svg>",
         {2048, 2048}},
    };
}

TEST(SvgDrawingProcess, APictureThatRunsOutOfABoundIsDroppedAndTheNextIsDrawnByAFreshProcess) {
    for (const Overrun& overrun : overruns()) {
        SCOPED_TRACE(overrun.name);
        ASSERT_TRUE(quirevane::test_support::svg_drawn_png(chart(0), chart_canvas).has_value());
        const std::size_t started = drawing_processes_started();

        // Refused with the bound it met, whichever it meets first.
        const auto dropped = quirevane::test_support::svg_drawn_png(overrun.svg, overrun.canvas);
        ASSERT_FALSE(dropped.has_value());
        EXPECT_THAT(dropped.error(), ::testing::AnyOf(HasSubstr("did not finish drawing within"),
                                                      HasSubstr("out of its 1024 MiB of memory")));

        const auto next = quirevane::test_support::svg_drawn_png(chart(1), chart_canvas);
        ASSERT_TRUE(next.has_value()) << next.error();
        EXPECT_EQ(drawing_processes_started(), started + 1);
        EXPECT_EQ(unreaped_children(), 0);
    }
}

TEST(SvgDrawingProcess, OneProcessServesManyPictures) {
    const std::size_t started = drawing_processes_started();
    for (int i = 0; i < 40; ++i) {
        const auto drawn = quirevane::test_support::svg_drawn_png(chart(i), chart_canvas);
        ASSERT_TRUE(drawn.has_value()) << i << ": " << drawn.error();
    }
    EXPECT_LE(drawing_processes_started(), started + 1);
}

TEST(SvgDrawingProcess, PicturesDrawnAtOnceShareAFewProcesses) {
    const std::size_t started = drawing_processes_started();
    std::vector<std::future<int>> drawers;
    const int threads = static_cast<int>(svg_drawings_at_once()) * 2;
    for (int thread = 0; thread < threads; ++thread) {
        drawers.push_back(std::async(std::launch::async, [thread] {
            int drawn = 0;
            for (int i = 0; i < 10; ++i)
                drawn += quirevane::test_support::svg_drawn_png(chart(thread * 10 + i), chart_canvas) ? 1 : 0;
            return drawn;
        }));
    }
    for (auto& drawer : drawers) EXPECT_EQ(drawer.get(), 10);
    EXPECT_LE(drawing_processes_started(), started + static_cast<std::size_t>(svg_drawings_at_once()));
    EXPECT_EQ(unreaped_children(), 0);
}

struct Colour {
    std::string name;
    std::string fill;
    std::uint8_t r, g, b, a;
};

TEST(SvgDrawingProcess, TheDrawnPngHoldsThePicturesColours) {
    const std::vector<Colour> colours = {
        {"opaque red", "fill=\"#ff0000\"", 255, 0, 0, 255},
        {"half-transparent blue", "fill=\"#0000ff\" fill-opacity=\"0.5\"", 0, 0, 255, 128},
        {"faint grey", "fill=\"#808080\" fill-opacity=\"0.2\"", 128, 128, 128, 51},
    };
    for (const Colour& colour : colours) {
        SCOPED_TRACE(colour.name);
        const auto drawn = quirevane::test_support::svg_drawn_png(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" "
            "height=\"5\" " +
                colour.fill + "/></svg>",
            {20, 20});
        ASSERT_TRUE(drawn.has_value()) << drawn.error();
        const auto picture = quirevane::test_support::decode_png(*drawn);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->width, 20);
        EXPECT_EQ(picture->height, 20);
        // The canvas keeps its colours premultiplied by their alpha, which loses up to 255 / alpha
        // of each channel in the faint ones.
        const int slack = 255 / colour.a + 1;
        const auto near = [slack](int value, int expected) { return std::abs(value - expected) <= slack; };
        EXPECT_EQ(picture->count([&](int r, int g, int b, int a) {
            return near(r, colour.r) && near(g, colour.g) && near(b, colour.b) && near(a, colour.a);
        }),
                  20 * 10);
        EXPECT_EQ(picture->count([](int, int, int, int a) { return a == 0; }), 20 * 10);
    }
}

}  // namespace
}  // namespace converter_core
