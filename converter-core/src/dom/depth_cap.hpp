#pragma once

// Flattening of deeply nested pages before they are parsed. The HTML parser looks through the
// stack of open elements for many start tags, so a page of 200,000 nested <div>s takes quadratic
// time; browsers bound the depth of their trees instead. Here start tags that would nest deeper
// than the bound are taken out with their end tags, so their content goes into the deepest
// element kept. Likewise the parser checks each attribute of a tag against all earlier ones, so
// a tag's attributes past a bound are taken out too.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace converter_core::dom {

inline constexpr std::size_t kMaxElementDepth = 256;
// The attributes kept on one tag (the first ones); for <html>, <head> and <body>, whose repeated
// tags the parser merges, on all of that name together.
inline constexpr std::size_t kMaxAttributesPerElement = 256;

// The text without the start and end tags of elements that would nest deeper than `max_depth`
// and without the attributes of a tag past kMaxAttributesPerElement, or nullopt when there are
// none (the text is then parsed as it is). Linear in the text; follows the parser's rules closely
// enough (void and raw-text elements, comments, quoted attribute values, the end tags
// paragraphs, list items and table cells get implicitly).
std::optional<std::string> flatten_deep_nesting(std::string_view html,
                                                std::size_t max_depth = kMaxElementDepth);

}  // namespace converter_core::dom
