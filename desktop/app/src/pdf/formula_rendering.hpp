#pragma once

// What step 2 needs of the formula renderer: one batch of formulas in, one outcome per formula
// out, index for index.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "records/formulas.hpp"

namespace quirevane::pdf {

struct RenderedFormula {
    std::string png_base64;  // without any prefix
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A rendered image or the failure text.
using FormulaRenderOutcome = std::expected<RenderedFormula, std::string>;

// Never fails as a whole: a renderer that cannot be made ready gives one failure per formula.
using FormulaBatchRenderer =
    std::function<std::vector<FormulaRenderOutcome>(const std::vector<records::ExtractedFormula>& formulas)>;

}  // namespace quirevane::pdf
