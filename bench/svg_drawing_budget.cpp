// How the drawing budget of SVG pictures was chosen: for the ordinary pictures of web pages and for
// pictures that grow each factor of a reader's work from an ordinary size to a costly one, prints
// the counted cost and the time librsvg takes to draw the picture at twice its size: an ordinary
// picture in this process (the median of a few draws), a costly one once by the drawing child,
// whose CPU bound ends what does not finish (the time then includes starting the child and the
// PNG encode). The budget lies between the ordinary and the costly rows.
//
//   bench/svg_drawing_budget

#include <cairo.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/svg/drawing.hpp"
#include "engine/svg/drawing_cost.hpp"
#include "engine/svg/sanitiser.hpp"
#include "svg_pictures.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds librsvg takes to load the picture and draw it on a canvas of `canvas`.
double draw_milliseconds(const std::string& svg, converter_core::CanvasSize canvas) {
    const auto start = Clock::now();
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (!handle) {
        g_clear_error(&error);
        return -1;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(canvas.width),
                                                          static_cast<int>(canvas.height));
    cairo_t* cairo = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(canvas.width), static_cast<double>(canvas.height)};
    rsvg_handle_render_document(handle, cairo, &viewport, &error);
    g_clear_error(&error);
    cairo_surface_flush(surface);
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds the drawing child takes, or nothing when it gives up (a bound ran out).
std::optional<double> child_milliseconds(const std::string& svg, converter_core::CanvasSize canvas) {
    const auto start = Clock::now();
    const auto png = converter_core::draw_svg_as_png(svg, canvas);
    if (!png) return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const std::string& name, const std::string& svg, int draws) {
    const auto sanitised = converter_core::sanitised_svg(svg);
    if (!sanitised) {
        fmt::print("{:<44} refused: {}\n", name, sanitised.error());
        return;
    }
    const auto cost = converter_core::svg_drawing_cost(*sanitised);
    if (!cost) return;
    const converter_core::CanvasSize canvas = converter_core::svg_drawing_canvas(cost->own_size);
    std::string drawn;
    if (draws > 0) {
        std::vector<double> times;
        for (int i = 0; i < draws; ++i) times.push_back(draw_milliseconds(*sanitised, canvas));
        std::sort(times.begin(), times.end());
        drawn = fmt::format("{:>10.2f} ms", times[times.size() / 2]);
    } else {
        const auto milliseconds = child_milliseconds(*sanitised, canvas);
        drawn = milliseconds ? fmt::format("{:>10.0f} ms*", *milliseconds) : std::string("  not drawn*");
    }
    fmt::print("{:<44} {:>14.0f} units {}  {}\n", name, cost->count, drawn,
               cost->unbounded_by.value_or("stays SVG"));
    std::fflush(stdout);
}

}  // namespace

int main() {
    fmt::print("budget: {:.0f} units\n\nordinary pictures\n", converter_core::svg_drawing_budget);
    for (const auto& picture : quirevane::test_support::ordinary_svg_pictures())
        report(picture.name, picture.svg, 5);
    fmt::print("\neach factor at an ordinary size, then at a costly one\n");
    for (const auto& factor : quirevane::test_support::growing_svg_factors()) {
        report(fmt::format("{} x{}", factor.name, factor.ordinary), factor.picture(factor.ordinary), 5);
        report(fmt::format("{} x{}", factor.name, factor.costly), factor.picture(factor.costly), 0);
    }
    fmt::print(
        "\n* drawn once by the drawing child, with its start and PNG encode; not drawn: a bound ran out\n");
    return 0;
}
