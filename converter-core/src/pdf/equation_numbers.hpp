#pragma once

// Equation numbers of the OCR Markdown: "\tag{N}" moved out of display formulas, and runs of
// numbered formulas rewritten as display formulas followed by one centred line of numbers.

#include <string>
#include <string_view>

namespace converter_core::pdf {

std::string normalize_tagged_formulas(std::string_view markdown);

std::string restructure_numbered_formulas(std::string_view markdown);

}  // namespace converter_core::pdf
