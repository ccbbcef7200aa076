#pragma once

// The bounds of one SVG drawing, shared by the engine that asks for it and the drawing process
// (quirevane-svg-draw), which sets the memory bound on itself when it starts and the CPU bound
// before each picture.

#include <cstddef>

namespace converter_core {

inline constexpr int svg_drawing_cpu_seconds = 10;
inline constexpr int svg_drawing_wall_seconds = 20;
inline constexpr std::size_t svg_drawing_memory_bytes = std::size_t{1} << 30;
// A drawing is made at twice the picture's own size for sharp lines and text, scaled down to
// fit these bounds.
inline constexpr long svg_drawing_max_side = 2048;
inline constexpr long svg_drawing_max_pixels = 4'000'000;

}  // namespace converter_core
