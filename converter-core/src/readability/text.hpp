#pragma once

// Text measures of the extractor. White space is the Unicode set browsers trim; lengths count
// UTF-16 units, as the scoring thresholds were tuned on.

#include <string>
#include <string_view>
#include <vector>

#include "engine/dom/dom.hpp"

namespace converter_core::readability {

// The length of the white-space character at `i`, or 0.
std::size_t space_length_at(std::string_view text, std::size_t i);
bool is_blank(std::string_view text);
std::string_view trim(std::string_view text);
// Every run of two or more white-space characters becomes one blank.
std::string collapse_spaces(std::string_view text);
std::size_t text_length(std::string_view text);
// The trimmed text of a node, its long white-space runs collapsed when `normalise` is set.
std::string inner_text(const dom::Node& node, bool normalise = true);
// text_length(inner_text(node)) without building the text.
std::size_t inner_text_length(const dom::Node& node);
// inner_text_length(node) != 0, stopping at the first visible character.
bool has_visible_text(const dom::Node& node);
// Commas of any script in the text.
std::size_t comma_count(std::string_view text);
// The words of a text, split at every character other than ASCII letters, digits and "_".
std::vector<std::string> word_tokens(std::string_view text);
// How much of `b` is also in `a`: 1 when every word of b is a word of a.
double text_similarity(std::string_view a, std::string_view b);

}  // namespace converter_core::readability
