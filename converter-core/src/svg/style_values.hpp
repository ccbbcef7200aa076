#pragma once

// CSS text of an SVG picture's style as a reader reads it, and its values as far as the size the
// picture gives itself needs them: from a style attribute or a presentation attribute.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace converter_core {

// The CSS text with its escapes decoded as a reader decodes them ("\\69" and "\\i" are "i"), so
// that a name is read whatever its spelling; a code point past ASCII becomes "?".
std::string css_unescaped(std::string_view text);

// Whether a character of lower-cased style text may stand in a name (a property, class or id).
bool is_css_name_character(char c);

// The style text lower-cased with its comments taken out (a comment separates tokens).
std::string style_without_comments(std::string_view style);

// The values given to `property` in a style text made by style_without_comments, in order:
// "a:1; b : 2" gives {"2"} for "b". A longer name that ends in the property ("-x-b") is another.
std::vector<std::string_view> declared_values(std::string_view style, std::string_view property);

// A length in CSS pixels: a number with no unit, an absolute or a font unit, or a percentage of
// `percent_of`. Nothing for anything else.
std::optional<double> css_length(std::string_view text, double percent_of);

}  // namespace converter_core
