#pragma once

// The verdict on a sanitised SVG picture, by drawing it once at the size the book shows it (its
// own size): one whose load and draw take less than the keep budget of CPU time
// (svg_keep_budget_milliseconds) stays SVG, one that takes more is the PNG of that draw, and one
// that cannot be drawn within the drawing bounds is refused with the reason. A picture beyond the
// cheap bound (svg/cheap_bound.hpp) is refused without drawing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/svg/cheap_bound.hpp"

namespace converter_core {

struct MeasuredSvg {
    // The PNG the book holds instead of the picture; nothing when it stays SVG.
    std::optional<std::vector<std::uint8_t>> png;
    double cpu_seconds = 0;
    PictureSize own_size;
};

// The verdict on the picture. Identical pictures are drawn once: verdicts are remembered, within
// a bound of memory, for the pictures of the program's conversions, all of which share them.
std::expected<MeasuredSvg, std::string> measured_svg(std::string_view sanitised_svg);

// The keep budget pictures are measured against from now on, in microseconds of CPU time. Tests
// lower it to turn a picture into a PNG that draws in a fraction of a second.
std::uint32_t svg_keep_budget_microseconds();
void set_svg_keep_budget_microseconds(std::uint32_t budget);

}  // namespace converter_core
