/*
 * Recognises code fences by counting the signs at the start of a line; the closing test builds on
 * the opening one.
 */
#include "engine/pdf/fences.hpp"

#include <algorithm>

#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {

std::optional<Fence> fence_of(std::string_view text) {
    if (text.empty() || (text[0] != '`' && text[0] != '~')) return std::nullopt;
    // A line of nothing but signs finds no other character; the minimum turns that into its full
    // length.
    const std::size_t length = std::min(text.find_first_not_of(text[0]), text.size());
    if (length < 3) return std::nullopt;
    return Fence{text[0], length};
}

bool closes_fence(const Fence& open, std::string_view text) {
    const std::optional<Fence> fence = fence_of(text);
    return fence && fence->sign == open.sign && fence->length >= open.length &&
           is_blank(text.substr(fence->length));
}

}  // namespace converter_core::pdf
