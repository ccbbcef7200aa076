#pragma once

// OCR page clean-up before the pages are joined: running headers and footers repeated across
// pages, footnote numbers written as superscript formulas, footnote markers and trailing
// footnote blocks. Only the Markdown of a page changes.

#include <string>
#include <string_view>
#include <vector>

#include "engine/pdf/ocr_pages.hpp"

namespace converter_core::pdf {

std::vector<OcrPageInput> preprocess_ocr_pages(const std::vector<OcrPageInput>& pages);

// The steps, each usable alone.
std::vector<OcrPageInput> remove_repeated_edge_lines(const std::vector<OcrPageInput>& pages);
std::string convert_superscript_numbers(std::string_view markdown);
std::string strip_trailing_footnotes(std::string_view markdown);
std::string remove_footnote_markers(std::string_view text);

}  // namespace converter_core::pdf
