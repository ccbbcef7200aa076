#pragma once

// Step 2 of a PDF conversion: the pending conversion taken out, its formulas rendered (or put
// back as LaTeX), and the book written.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "engine/conversions.hpp"
#include "infrastructure/app_error.hpp"
#include "pdf/formula_rendering.hpp"
#include "records/formulas.hpp"

namespace quirevane::pdf {

struct WrittenPdfBook {
    std::string epub_path;  // as the EPUB writer wrote it
    std::string file_name;  // the last component of that path
    // Of the formulas sent to the renderer, how many it gave no image for (their LaTeX is in the
    // book instead), and how many were sent; both 0 when nothing was rendered.
    std::size_t formulas_left_as_text = 0;
    std::size_t formulas_rendered_of = 0;
    // The pages asked for that the OCR reply did not hold (the book lacks them), counted from 1.
    std::vector<std::uint32_t> missing_pages = {};
};

// `formulas` is the caller's list: placeholders are matched with it by hash. `renderer` is
// called only when `render` is set and the list is not empty. `output` names the book's folder
// and the writer's scratch root.
std::expected<WrittenPdfBook, infrastructure::AppError> resume_pending_conversion(
    const FormulaBatchRenderer& renderer, const std::string& conversion_id,
    const std::vector<records::ExtractedFormula>& formulas, bool render,
    const converter_core::ConversionConfig& output);

}  // namespace quirevane::pdf
