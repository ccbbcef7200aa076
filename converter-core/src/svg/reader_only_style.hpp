#pragma once

// What readers paint of an SVG picture's style that the drawing engine (librsvg) does not: CSS
// effects from outside SVG (text and box shadows, backdrop filters, vendor-prefixed paint) and
// CSS animations and transitions. The sanitiser removes them, so that the draw that measures a
// picture does the reader's work, and a book shows the picture that was measured.

#include <string>
#include <string_view>

namespace converter_core {

// Whether the CSS property (lower case) is painted by readers and not by the engine.
bool is_reader_only_property(std::string_view property);

// The style text (a style attribute's declarations, or a style sheet) without the declarations of
// reader-only properties, however their names are escaped; the rest as written.
std::string without_reader_only_declarations(std::string_view style);

}  // namespace converter_core
