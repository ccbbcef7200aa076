#pragma once

// SVG pictures drawn into PNG pictures by long-lived drawing processes, quirevane-svg-draw, that
// ship beside the program (svg/drawing_process.hpp). A process is started on first need and
// serves picture after picture; it bounds itself to svg_drawing_memory_bytes of address space and
// each picture to svg_drawing_cpu_seconds of CPU time, and is killed when a picture has not
// finished after svg_drawing_wall_seconds, so a picture that never finishes costs a conversion
// at most its bound and never the program. A process that ran out of a bound is replaced by a
// fresh one for the next picture, and one that died while it waited is never handed a picture.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine/svg/drawing_bounds.hpp"
#include "engine/svg/drawing_cost.hpp"

namespace converter_core {

// The canvas of a drawing, in pixels.
struct CanvasSize {
    long width = 0;
    long height = 0;
};

// Twice the own size, scaled down (aspect kept) to fit svg_drawing_max_side on its long side and
// svg_drawing_max_pixels in all; at least one pixel each way.
CanvasSize svg_drawing_canvas(const PictureSize& own_size);

// The PNG bytes of the picture drawn fitted into `canvas`, or why it could not be drawn: the
// drawing ran out of a bound, the picture draws nothing, or no drawing process could be run. At
// most a few drawings run at once, each in a process of its own, so that their memory bounds add
// up to a few GiB at most.
std::expected<std::vector<std::uint8_t>, std::string> draw_svg_as_png(std::string_view svg,
                                                                      CanvasSize canvas);

}  // namespace converter_core
