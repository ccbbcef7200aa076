// Measures what judging SVG pictures by drawing them adds to a book: a tabs book of 25 ordinary
// drawings (line charts with a label), the same book whose charts carry a dashed grid line and an
// arrowhead, and the book whose charts carry a blurred drop shadow; each run's drawings differ from
// the last run's, so that each is drawn once in every run. Prints the time of each conversion (the
// median of a few runs) and what the drop shadows add.
//
//   bench/svg_drawing

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/conversion_config.hpp"
#include "engine/converter_error.hpp"
#include "engine/tabs/tabs.hpp"
#include "scratch_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDrawings = 25;
constexpr int kRuns = 5;

enum class Kind { kept, dashed, drawn };

std::string drawing(int i, Kind kind, int run) {
    std::string extras;
    std::string defs;
    if (kind == Kind::dashed) {
        defs =
            "<defs><marker id=\"a\" markerWidth=\"6\" markerHeight=\"6\" refX=\"3\" refY=\"3\" "
            "orient=\"auto\"><path d=\"M0 0L6 3L0 6z\"/></marker></defs>"
            "<line x1=\"0\" y1=\"30\" x2=\"200\" y2=\"30\" stroke=\"#ccc\" stroke-dasharray=\"4 4\"/>";
        extras = " marker-end=\"url(#a)\"";
    } else if (kind == Kind::drawn) {
        defs = "<defs><filter id=\"s\"><feDropShadow dx=\"2\" dy=\"2\" stdDeviation=\"2\"/></filter></defs>";
        extras = " filter=\"url(#s)\"";
    }
    const std::string line =
        fmt::format("<polyline points=\"0,{} 60,{} 120,{} 180,{}\" stroke=\"navy\" fill=\"none\"{}/>",
                    40 + i % 7, 20 + i % 5, 50 - i % 9, 10 + i % 3, extras);
    return fmt::format(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"run{}\" width=\"200\" height=\"60\" "
               "viewBox=\"0 0 200 60\">",
               run) +
           defs + line + fmt::format("<text x=\"4\" y=\"56\" font-size=\"8\">Figure {}</text></svg>", i + 1);
}

std::vector<converter_core::TabInfo> book(Kind kind, int run) {
    std::string content;
    for (int i = 0; i < kDrawings; ++i)
        content +=
            "<p>Drawing " + std::to_string(i + 1) + ":</p><figure>" + drawing(i, kind, run) + "</figure>";
    return {{"Drawings", "https://bench.example/drawings", content, {}}};
}

double median_seconds(Kind kind) {
    std::vector<double> seconds;
    for (int run = 0; run < kRuns; ++run) {
        quirevane::test_support::ScratchFolder scratch;
        converter_core::ConversionConfig config;
        config.output_dir = scratch.path() / "out";
        config.temp_dir = scratch.path() / "temp";
        std::filesystem::create_directories(config.output_dir);
        static int runs_made = 0;
        const auto tabs = book(kind, runs_made++);
        const auto start = Clock::now();
        const auto output = converter_core::convert_tabs(tabs, "Drawings", config);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!output)
            fmt::print("conversion failed: {}\n", converter_core::display_converter_error(output.error()));
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

}  // namespace

int main() {
    const double kept = median_seconds(Kind::kept);
    const double dashed = median_seconds(Kind::dashed);
    const double drawn = median_seconds(Kind::drawn);
    fmt::print("{} drawings kept as SVG:         {:.3f} s\n", kDrawings, kept);
    fmt::print("{} dashed drawings with arrows:  {:.3f} s\n", kDrawings, dashed);
    fmt::print("{} shadowed drawings:            {:.3f} s\n", kDrawings, drawn);
    fmt::print("the shadows add {:.3f} s ({:.1f} ms a drawing)\n", drawn - kept,
               (drawn - kept) * 1000 / kDrawings);
    return 0;
}
