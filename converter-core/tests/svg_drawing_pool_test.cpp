// How many drawing processes a pool runs: quick pictures drawn at once keep to the first process,
// a picture that waits while every process is busy starts another, a process that grew past its
// memory bound while drawing is retired right after that draw, and a process idle for a while ends
// and is reaped.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include "child_processes.hpp"
#include "engine/svg/drawing.hpp"
#include "engine/svg/drawing_pool.hpp"
#include "engine/svg/drawing_process.hpp"
#include "wait_until.hpp"

namespace converter_core {
namespace {

using namespace std::chrono_literals;

std::filesystem::path drawer() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" /
           "quirevane-svg-draw";
}

std::string icon(int i) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\"><circle cx=\"12\" cy=\"12\" "
           "r=\"" +
           std::to_string(2 + i % 9) + "\" fill=\"#345\"/></svg>";
}

// Turbulence of endless octaves draws until the CPU bound of a picture ends it.
const std::string endless =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"30\"><filter id=\"t\"><feTurbulence "
    "baseFrequency=\"0.001\" numOctaves=\"100000\"/></filter><rect width=\"60\" height=\"30\" "
    "filter=\"url(#t)\"/></svg>";

// Nested faded groups over a canvas of four million pixels: each group has a canvas of its own,
// so that the draw holds well over a quarter of the memory bound.
std::string nested_faded_groups(int groups) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\">";
    for (int i = 0; i < groups; ++i) svg += "<g opacity=\"0.9\">";
    svg += "<rect width=\"2000\" height=\"2000\" fill=\"#f80\"/>";
    for (int i = 0; i < groups; ++i) svg += "</g>";
    return svg + "</svg>";
}

int unreaped_children() {
    int zombies = 0;
    for (const testing::ChildProcess& child : testing::child_processes()) zombies += child.state == 'Z';
    return zombies;
}

bool eventually(const std::function<bool()>& done) {
    return quirevane::test_support::wait_until(done, 60s);
}

// Draws each picture on a thread of its own, all at once; how many were drawn.
int drawn_at_once(DrawingPool& pool, const std::vector<std::string>& pictures) {
    std::vector<std::future<bool>> drawings;
    for (const std::string& picture : pictures)
        drawings.push_back(std::async(std::launch::async, [&] {
            return pool.draw(picture, {24, 24}, 0).has_value();
        }));
    int drawn = 0;
    for (auto& drawing : drawings) drawn += drawing.get() ? 1 : 0;
    return drawn;
}

TEST(SvgDrawingPool, QuickPicturesDrawnAtOnceKeepToTheFirstProcess) {
    // Waiting a minute for another process, whatever the machine's load.
    DrawingPool pool(drawer(), 8, {.start_after = 60s, .start_anyway_after = 60s});
    std::vector<std::string> icons;
    for (int i = 0; i < 8; ++i) icons.push_back(icon(i));
    const std::size_t started = drawing_processes_started();
    EXPECT_EQ(drawn_at_once(pool, icons), 8);
    EXPECT_EQ(drawing_processes_started(), started + 1);
    EXPECT_EQ(pool.running(), 1U);
}

TEST(SvgDrawingPool, APictureThatWaitsWhileEveryProcessIsBusyStartsAnother) {
    DrawingPool pool(drawer(), 8, {.start_after = 10ms});
    const std::size_t started = drawing_processes_started();
    auto busy = std::async(std::launch::async, [&] { return pool.draw(endless, {120, 60}, 0); });
    ASSERT_TRUE(eventually([&] { return pool.running() == 1; }));
    EXPECT_TRUE(pool.draw(icon(0), {24, 24}, 0).has_value());
    EXPECT_EQ(drawing_processes_started(), started + 2);
    const auto overrun = busy.get();
    ASSERT_FALSE(overrun.has_value());
    EXPECT_NE(overrun.error().reason.find("did not finish drawing"), std::string::npos)
        << overrun.error().reason;
}

TEST(SvgDrawingPool, AProcessThatGrewPastItsBoundWhileDrawingIsRetiredRightAfter) {
    DrawingPool pool(drawer(), 8);
    ASSERT_TRUE(pool.draw(icon(0), {24, 24}, 0).has_value());
    EXPECT_EQ(pool.running(), 1U);
    // 24 canvases of 16 MB each.
    const auto large =
        pool.draw(nested_faded_groups(24), {2000, 2000}, std::numeric_limits<std::uint32_t>::max());
    ASSERT_TRUE(large.has_value()) << large.error().reason;
    EXPECT_EQ(pool.running(), 0U);
    EXPECT_EQ(unreaped_children(), 0);
    const std::size_t started = drawing_processes_started();
    EXPECT_TRUE(pool.draw(icon(1), {24, 24}, 0).has_value());
    EXPECT_EQ(drawing_processes_started(), started + 1);
}

TEST(SvgDrawingPool, AProcessIdleForAWhileEndsAndIsReaped) {
    DrawingPool pool(drawer(), 8, {.idle_end = 200ms});
    EXPECT_EQ(drawn_at_once(pool, {icon(0), icon(1), icon(2)}), 3);
    EXPECT_TRUE(eventually([&] { return pool.running() == 0; }));
    EXPECT_TRUE(eventually([] { return unreaped_children() == 0; }));
    // The next picture starts a fresh one.
    const std::size_t started = drawing_processes_started();
    EXPECT_TRUE(pool.draw(icon(3), {24, 24}, 0).has_value());
    EXPECT_EQ(drawing_processes_started(), started + 1);
}

}  // namespace
}  // namespace converter_core
