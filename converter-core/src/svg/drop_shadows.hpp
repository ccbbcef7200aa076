#pragma once

// The drawing library of the program (librsvg 2.54) knows no feDropShadow and leaves an element
// filtered by one undrawn; readers draw it. Each feDropShadow is spelt out as the primitives it
// stands for (blur, offset, flood, composite, merge), which draw the same shadow.

#include <string>
#include <string_view>

namespace converter_core {

// The sanitised SVG picture with every feDropShadow replaced by its equivalent primitives; the
// text unchanged when it has none or does not parse.
std::string with_drop_shadows_spelt_out(std::string_view sanitised_svg);

}  // namespace converter_core
