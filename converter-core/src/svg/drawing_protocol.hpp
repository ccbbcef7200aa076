#pragma once

// The messages between the engine and its drawing process (quirevane-svg-draw) over their
// socket: a request is a DrawingRequest followed by the picture's bytes, its reply a
// DrawingReply followed by the PNG's bytes (none unless drawn: a picture whose draw took less CPU
// time than the request's budget is kept as SVG, and no PNG is made of it). Both ends are built together, so
// the frames are plain structs in the machine's own byte order.

#include <cstddef>
#include <cstdint>

namespace converter_core {

inline constexpr std::size_t svg_drawing_max_svg_bytes = std::size_t{64} << 20;
inline constexpr std::size_t svg_drawing_max_png_bytes = std::size_t{64} << 20;
// zlib's level for the drawn PNG: a fast one, as a PNG is made of every picture over the budget,
// and flat drawn colours compress well at any level.
inline constexpr int svg_drawing_png_level = 2;

struct DrawingRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t svg_bytes = 0;
    std::uint32_t budget_microseconds = 0;
};

enum class DrawingStatus : std::uint32_t {
    drawn = 0,
    kept = 1,
    bad_request = 2,
    not_loaded = 3,
    draws_nothing = 4,
    failed = 5,
};

struct DrawingReply {
    std::uint32_t status = 0;
    std::uint32_t png_bytes = 0;
    // The CPU time the picture's load and draw took in the drawing's own code.
    std::uint64_t cpu_microseconds = 0;
    // The most memory the process has held resident so far, this picture's draw included.
    std::uint64_t peak_resident_bytes = 0;
};

}  // namespace converter_core
