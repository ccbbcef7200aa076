#pragma once

// The bounds of one SVG drawing, shared by the engine that asks for it and the drawing process
// (quirevane-svg-draw), which sets the memory bound on itself when it starts and the CPU bound
// before each picture. Every bound is CPU time or memory, never wall time: a busy machine
// changes no verdict.

#include <cstddef>

namespace converter_core {

// A picture whose load and draw take less CPU time than this stays SVG. Ordinary pictures (icons,
// logos, emoji, badges, charts, plots, graph layouts, maps, diagrams, sprite sheets) take at most a
// tenth of it: the slowest, a map outline of twenty thousand points, 0.06 to 0.2 s as the machine is busy
// (bench/svg_drawing_budget).
inline constexpr int svg_keep_budget_milliseconds = 2000;
// A picture over the budget is drawn into a PNG within this much CPU time, or dropped.
inline constexpr int svg_drawing_cpu_seconds = 6;
inline constexpr std::size_t svg_drawing_memory_bytes = std::size_t{1} << 30;
// A drawing process that has a picture and has neither answered nor used any CPU time for this
// long is hung (or stopped from outside): it is ended, and the picture drawn again on a fresh one.
inline constexpr int svg_drawing_stall_seconds = 60;
// A drawing is made at the picture's own size, scaled down to fit these bounds.
inline constexpr long svg_drawing_max_side = 2048;
inline constexpr long svg_drawing_max_pixels = 4'000'000;

}  // namespace converter_core
