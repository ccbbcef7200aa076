#pragma once

// SVG pictures measured by drawing them, in long-lived drawing processes, quirevane-svg-draw, that
// ship beside the program (svg/drawing_process.hpp). Processes start as pictures wait for them
// (svg/drawing_pool.hpp), each serves picture after picture, and one idle for a while ends; each bounds
// itself to svg_drawing_memory_bytes of address space and each picture to svg_drawing_cpu_seconds of CPU
// time, so a picture that never finishes costs a conversion at most its bound and never the program. A
// process that ran out of a bound is replaced by a fresh one for the next picture, and one that died or
// stopped while it waited is never handed a picture. A picture whose process ended in a way it did not cause
// (a signal from outside, a stop, a hang) is drawn once more on a fresh process.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine/svg/cheap_bound.hpp"
#include "engine/svg/drawing_bounds.hpp"

namespace converter_core {

// The canvas of a drawing, in pixels.
struct CanvasSize {
    long width = 0;
    long height = 0;
};

// The own size, the size a book shows the picture at, scaled down (aspect kept) to fit
// svg_drawing_max_side on its long side and svg_drawing_max_pixels in all; at least one pixel
// each way.
CanvasSize svg_drawing_canvas(const PictureSize& own_size);

// A picture drawn: the CPU time its load and draw took, and the PNG of the drawing when that was
// over the budget it was drawn against (none under it).
struct SvgDrawing {
    double cpu_seconds = 0;
    std::vector<std::uint8_t> png;
};

// Why a picture was not drawn, and whether that says something of the picture (it ran out of a
// bound, draws nothing, cannot be loaded) rather than of the program (no drawing process could be
// run, the program is ending, its process was ended from outside twice).
struct DrawingFailure {
    std::string reason;
    bool caused_by_the_picture = false;
};

// The picture drawn fitted into `canvas`, with its PNG when its draw takes `budget_microseconds`
// of CPU time or more; or why it could not be drawn. At most svg_drawings_at_once drawings run at
// once, each in a process of its own, and a page of quick pictures keeps to one.
std::expected<SvgDrawing, DrawingFailure> draw_svg(std::string_view svg, CanvasSize canvas,
                                                   std::uint32_t budget_microseconds);

// How many drawings run at most at once: one for each processor, as far as half the machine's memory holds
// their memory bounds; at least one.
std::ptrdiff_t svg_drawings_at_once();

// How many pictures this program has handed to drawing processes, for the tests of drawing each
// picture once.
std::size_t svg_pictures_drawn();

}  // namespace converter_core
