#pragma once

// Flattening of deeply nested pages before they are parsed. The HTML parser looks through the
// stack of open elements for many start tags, so a page of 200,000 nested <div>s takes quadratic
// time; browsers bound the depth of their trees instead. Here start tags that would nest deeper
// than the bound are taken out with their end tags, so their content goes into the deepest
// element kept.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace converter_core::dom {

inline constexpr std::size_t kMaxElementDepth = 256;

// The text without the start and end tags of elements that would nest deeper than `max_depth`,
// or nullopt when nothing nests that deep (the text is then parsed as it is). Linear in the
// text; follows the parser's rules closely enough (void and raw-text elements, comments, quoted
// attribute values, the end tags paragraphs, list items and table cells get implicitly).
std::optional<std::string> flatten_deep_nesting(std::string_view html,
                                                std::size_t max_depth = kMaxElementDepth);

}  // namespace converter_core::dom
