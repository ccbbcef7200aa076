#pragma once

// Values of an SVG picture's style, read as far as its drawing cost needs them: from a style
// attribute, a presentation attribute or a style sheet.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace converter_core {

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

// Dashes a dash array draws on each user unit of an outline: a list of n lengths that add up to
// s draws n / (2 s). Nothing for no dashes ("none", an empty or all-zero list, a negative length,
// which a reader ignores); an error for a value the count cannot read (var(), calc()).
std::expected<std::optional<double>, std::string> dashes_per_unit(std::string_view value, double percent_of);

// The fragment a "url(#id)" value names, or nothing.
std::optional<std::string> url_fragment(std::string_view value);

}  // namespace converter_core
