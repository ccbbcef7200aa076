#pragma once

// The placeholders the formula pass puts in the Markdown, for the expectations of the tests.

#include <string>
#include <string_view>

#include "engine/pdf/formulas.hpp"

namespace converter_core::pdf {

inline std::string block(std::string_view latex) {
    return "__FORMULA_BLOCK_" + formula_hash(latex) + "__";
}
inline std::string inline_(std::string_view latex) {
    return "__FORMULA_INLINE_" + formula_hash(latex) + "__";
}

}  // namespace converter_core::pdf
