// How the CPU budget of SVG pictures was chosen: the CPU time the drawing process takes to load
// and draw each picture at the size a book shows it (its own size), for the ordinary
// pictures of web pages, for pictures that grow each factor of a reader's work to a costly size,
// and for classes of plain pictures that keep readers painting for seconds. The budget stands at
// least ten times over every ordinary picture.
//
//   bench/svg_drawing_budget

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engine/svg/cheap_bound.hpp"
#include "engine/svg/drawing.hpp"
#include "engine/svg/drawing_bounds.hpp"
#include "engine/svg/sanitiser.hpp"
#include "svg_pictures.hpp"

namespace {

constexpr double budget_seconds = converter_core::svg_keep_budget_milliseconds / 1000.0;

// The CPU seconds of the picture's draw (the least of `draws`), or why it was not drawn.
std::string measured(const std::string& svg, int draws, double& seconds) {
    const auto sanitised = converter_core::sanitised_svg(svg);
    if (!sanitised) return "refused: " + sanitised.error();
    const auto size = converter_core::svg_size_within_cheap_bound(*sanitised);
    if (!size) return "refused: " + size.error();
    seconds = std::numeric_limits<double>::max();
    for (int i = 0; i < draws; ++i) {
        const auto drawn = converter_core::draw_svg(*sanitised, converter_core::svg_drawing_canvas(*size),
                                                    std::numeric_limits<std::uint32_t>::max());
        if (!drawn) return "not drawn: " + drawn.error().reason;
        seconds = std::min(seconds, drawn->cpu_seconds);
    }
    return {};
}

// Prints the row; returns the picture's CPU seconds (zero when not drawn).
double report(const std::string& name, const std::string& svg, int draws) {
    double seconds = 0;
    const std::string failure = measured(svg, draws, seconds);
    if (!failure.empty()) {
        fmt::print("{:<52} {}\n", name, failure);
        std::fflush(stdout);
        return 0;
    }
    fmt::print("{:<52} {:>10.2f} ms {:>9.1f}x {}\n", name, seconds * 1000, seconds / budget_seconds,
               seconds < budget_seconds ? "stays SVG" : "drawn as a PNG");
    std::fflush(stdout);
    return seconds;
}

}  // namespace

int main() {
    fmt::print("budget: {} ms of CPU time; bound of a drawing: {} s of CPU time\n",
               converter_core::svg_keep_budget_milliseconds, converter_core::svg_drawing_cpu_seconds);
    fmt::print("{:<52} {:>13} {:>10}\n\nordinary pictures\n", "picture", "CPU time", "of budget");
    double slowest = 0;
    for (const auto& picture : quirevane::test_support::ordinary_svg_pictures())
        slowest = std::max(slowest, report(picture.name, picture.svg, 3));
    fmt::print("slowest ordinary picture: {:.2f} ms, the budget is {:.0f} times that\n", slowest * 1000,
               budget_seconds / slowest);
    fmt::print("\neach factor at an ordinary size, then at a costly one\n");
    for (const auto& factor : quirevane::test_support::growing_svg_factors()) {
        report(fmt::format("{} x{}", factor.name, factor.ordinary), factor.picture(factor.ordinary), 3);
        report(fmt::format("{} x{}", factor.name, factor.costly), factor.picture(factor.costly), 1);
    }
    fmt::print("\nplain pictures that keep readers painting\n");
    for (const auto& picture : quirevane::test_support::costly_svg_classes())
        report(picture.name, picture.svg, 1);
    return 0;
}
