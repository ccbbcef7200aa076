#pragma once

// The fences of fenced code: a line that opens a listing and the line that closes it.

#include <cstddef>
#include <optional>
#include <string_view>

namespace converter_core::pdf {

// Three backquotes or tildes or more at the start of the text (a line without its indentation).
struct Fence {
    char sign;
    std::size_t length;
};

std::optional<Fence> fence_of(std::string_view text);

// Whether the text (a line without its indentation) closes the listing `open` opened: a fence of
// the same sign, as long or longer, with nothing after it but white space.
bool closes_fence(const Fence& open, std::string_view text);

}  // namespace converter_core::pdf
