#pragma once

// SVG pictures made safe to pack into a book: nothing that runs and nothing that reaches outside
// the picture.

#include <optional>
#include <string>
#include <string_view>

namespace converter_core {

// The picture parsed as XML and written back as a standalone UTF-8 SVG document without scripts,
// event handlers, foreignObject, XHTML, animations of links, comments, processing instructions or
// a DOCTYPE, and without references other than to fragments of the picture itself (or, on an
// <image>, an embedded PNG, JPEG or GIF). Internal entities are expanded; external ones are never
// loaded. Nothing when the text is not a well-formed XML document whose root is an SVG <svg>.
std::optional<std::string> sanitised_svg(std::string_view svg_text);

}  // namespace converter_core
