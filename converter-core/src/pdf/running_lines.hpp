#pragma once

// The running heads and feet a printed document repeats at the edges of its pages, and the page
// numbers printed among them, found across the OCR pages and removed from each. Only a page's
// edge bands go: the lines from its top, or its foot, inwards while each is blank or furniture; a
// line after the first line of the body stays, whatever it repeats, and a line that also stands
// inside the bodies of two pages is body wherever it stands. A lost word of the body is lost data
// and a line of furniture left is a blemish, so only strong evidence makes furniture.

#include <vector>

#include "engine/pdf/ocr_pages.hpp"

namespace converter_core::pdf {

// Needs three pages or more to tell a running line from the text; only the Markdown changes.
std::vector<OcrPageInput> remove_repeated_edge_lines(const std::vector<OcrPageInput>& pages);

}  // namespace converter_core::pdf
