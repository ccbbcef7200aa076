#pragma once

// How much work a reader must do to draw a (sanitised) SVG picture, and the size the picture
// gives itself. The work is counted, not drawn, and only over what the count models: a picture
// that holds anything off its closed list (svg/drawing_list.hpp) is drawn once into a PNG. The
// count takes elements (with what each <use> shows), the points of outlines, glyphs, gradient
// stops and the chains of paint servers that copy them, what clip paths and markers copy at each
// place that uses them, dashes, joins under a far miter limit, the font sizes of its texts, the
// pixels its embedded pictures decode into, and the area it paints in device pixels at the size
// a reader shows it (fills, strokes by width and length, glyphs by size, embedded pictures, and
// layers: group opacity and blend modes by the area they cover, faded or repeating paint by the
// area it paints). A picture whose count is under svg_drawing_budget stays SVG; any other is
// drawn once into a PNG, and so is a picture that moves (a book shows it as a still) or one
// whose filters, masks, patterns or clipped clip paths cover more than a small picture's area.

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

// The work a picture may ask of a reader and stay SVG, in units of about what parsing one plain
// element costs. Ordinary icons, logos, sprite sheets, charts and diagrams count from a hundred
// to some tens of thousands, and librsvg draws them in tens of milliseconds; the pictures that
// keep readers drawing for seconds count from several hundred thousand up.
inline constexpr double svg_drawing_budget = 100'000;

struct SvgDrawingCost {
    // The work counted, in the units of svg_drawing_budget.
    double count = 0;
    // Why the picture is drawn once into a PNG ("an animation", "a drawing cost of 250000 units,
    // over the budget of 100000"), or nothing when it stays SVG.
    std::optional<std::string> unbounded_by;
    // The picture's own size: its width and height, else its viewBox (one of them with the
    // viewBox's aspect ratio), else 300 by 150 for what is missing.
    PictureSize own_size;
};

// Reads a sanitised SVG picture (sanitised_svg) once; an error when it is not well-formed XML.
// The time taken grows with the picture's bytes and no more.
std::expected<SvgDrawingCost, std::string> svg_drawing_cost(std::string_view sanitised_svg);

}  // namespace converter_core
