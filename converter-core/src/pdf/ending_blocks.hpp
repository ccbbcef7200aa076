#pragma once

// The block a Markdown text ends in, as the Markdown reader reads it: whether the text that
// follows on the next line goes on in it (a paragraph, a list item, a quote, an indented
// listing, fenced code whose fence is open) or starts a block of its own (after a heading, a
// thematic break, a closed fence).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/pdf/fences.hpp"

namespace converter_core::pdf {

enum class BlockKind : std::uint8_t { None, Paragraph, ListItem, Quote, IndentedCode, OpenFence, Closed };

struct EndingBlock {
    BlockKind kind = BlockKind::None;
    std::optional<Fence> fence;  // the fence that opened the listing, while it is open
};

// How a text goes on from the block the text before it ends in.
enum class GoesOn : std::uint8_t {
    NewBlock,  // after a blank line
    NextLine,  // in the next line
    SameLine,  // its first line joined to the last line before it
};

// The block the text ends in, the text going on from `before` as `goes_on` says.
EndingBlock block_at_end(std::string_view text, const EndingBlock& before, GoesOn goes_on);

// "- ", "* ", "+ ", "1. ", "2) " after at most three spaces, or the marker alone on the line.
bool starts_list_item(std::string_view line);

// The columns of the line's indentation, a tab reaching the next multiple of four.
std::size_t indentation(std::string_view line);

}  // namespace converter_core::pdf
