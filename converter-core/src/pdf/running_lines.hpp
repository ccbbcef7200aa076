#pragma once

// The running heads and feet a printed document repeats at the edges of its pages, and the page
// numbers printed among them, found across the OCR pages and removed from each.

#include <vector>

#include "engine/pdf/ocr_pages.hpp"

namespace converter_core::pdf {

// Needs three pages or more to tell a running line from the text; only the Markdown changes.
std::vector<OcrPageInput> remove_repeated_edge_lines(const std::vector<OcrPageInput>& pages);

}  // namespace converter_core::pdf
