#pragma once

// SVG pictures made safe to pack into a book: nothing that runs and nothing that reaches outside
// the picture.

#include <optional>
#include <string>
#include <string_view>

namespace converter_core {

// The picture as a standalone SVG document without scripts, event handlers, foreignObject,
// animations of links, or references other than to fragments of the picture itself; nothing when
// the text holds no <svg> element.
std::optional<std::string> sanitised_svg(std::string_view svg_text);

}  // namespace converter_core
