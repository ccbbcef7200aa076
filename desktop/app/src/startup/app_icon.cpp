/*
 * Draws the icon in code, pixel by pixel, from three rounded rectangles: a large tile and two
 * pages on it. The tile's coverage becomes the alpha, and the stronger of the two page coverages
 * sets the grey level.
 */
#include "startup/app_icon.hpp"

#include <algorithm>
#include <cmath>

namespace quirevane {

namespace {

constexpr int icon_size = 256;

// Coverage of a rounded rectangle at a pixel centre, with one pixel of soft edge.
double rounded_rectangle(double x, double y, double left, double top, double right, double bottom,
                         double radius) {
    // The nearest point of the rectangle shrunk by the radius; the distance to it, less the
    // radius, is negative inside the shape. For the tile's left edge at 8, a centre at x = 8.5
    // gives -0.5 and full coverage, and one at 7.5 gives 0.5 and none.
    double cx = std::clamp(x, left + radius, right - radius);
    double cy = std::clamp(y, top + radius, bottom - radius);
    double distance = std::hypot(x - cx, y - cy) - radius;
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

}  // namespace

shell::WindowIcon draw_app_icon() {
    shell::WindowIcon icon{icon_size, icon_size, std::vector<std::uint8_t>(icon_size * icon_size * 4)};
    for (int row = 0; row < icon_size; ++row) {
        for (int column = 0; column < icon_size; ++column) {
            const double x = column + 0.5, y = row + 0.5;
            const double tile = rounded_rectangle(x, y, 8, 8, 248, 248, 48);
            // Two pages with a spine between them.
            const double left_page = rounded_rectangle(x, y, 56, 72, 124, 188, 10);
            const double right_page = rounded_rectangle(x, y, 132, 72, 200, 188, 10);
            const double page = std::max(left_page, right_page);
            // Blends from 0x11 (17) off the pages to 0xff (255) on them; half coverage gives 136.
            const double shade = 0x11 + (0xff - 0x11) * page;
            auto* pixel = &icon.rgba[(row * icon_size + column) * 4];
            pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(std::lround(shade));
            pixel[3] = static_cast<std::uint8_t>(std::lround(255 * tile));
        }
    }
    return icon;
}

}  // namespace quirevane
