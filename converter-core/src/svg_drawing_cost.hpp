#pragma once

// Whether a reader can draw a (sanitised) SVG picture in plainly bounded time, and the size the
// picture gives itself. Filters, masks, markers, patterns, dash arrays and clip paths that are
// clipped again multiply the work of every shape they touch, so a picture with any of them is
// drawn by the program into a PNG instead of being kept as SVG.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace converter_core {

// A size in CSS pixels.
struct PictureSize {
    double width = 0;
    double height = 0;
};

struct SvgDrawingCost {
    // What makes the drawing cost unbounded ("a <marker> element", "the filter property"), or
    // nothing when the picture may stay SVG.
    std::optional<std::string> unbounded_by;
    // The picture's own size: its width and height, else its viewBox (one of them with the
    // viewBox's aspect ratio), else 300 by 150 for what is missing.
    PictureSize own_size;
};

// Reads a sanitised SVG picture (sanitised_svg); an error when it is not well-formed XML.
std::expected<SvgDrawingCost, std::string> svg_drawing_cost(std::string_view sanitised_svg);

}  // namespace converter_core
