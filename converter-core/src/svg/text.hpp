#pragma once

// Texts of an SVG picture as a reader compares them.

#include <string>
#include <string_view>

#include "common/ascii_text.hpp"

namespace converter_core {

// The text lower-cased, without white space and control characters.
inline std::string compact_lowered(std::string_view text) {
    std::string compact;
    for (char c : quirevane::common::lower_ascii(text)) {
        if (static_cast<unsigned char>(c) > ' ') compact += c;
    }
    return compact;
}

}  // namespace converter_core
