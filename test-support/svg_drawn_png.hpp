#pragma once

// A picture drawn into a PNG by the drawing process whatever its CPU time (a budget of none), for
// the tests of the drawing itself.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine/svg/drawing.hpp"

namespace quirevane::test_support {

inline std::expected<std::vector<std::uint8_t>, std::string> svg_drawn_png(
    std::string_view svg, converter_core::CanvasSize canvas) {
    auto drawn = converter_core::draw_svg(svg, canvas, 0);
    if (!drawn) return std::unexpected(std::move(drawn.error().reason));
    return std::move(drawn->png);
}

}  // namespace quirevane::test_support
