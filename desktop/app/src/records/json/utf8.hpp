#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quirevane::records {

// Length of the well-formed UTF-8 sequence that starts at text[position] (1 to 4), or 0 when the bytes there
// are not one (a stray continuation byte, an overlong form, a surrogate, a value above U+10FFFF, a cut-off).
std::size_t utf8_sequence_length(std::string_view text, std::size_t position);

}  // namespace quirevane::records
