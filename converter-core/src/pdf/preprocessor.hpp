#pragma once

// OCR page clean-up before the pages are joined: running headers and footers repeated across
// pages, footnote numbers written as superscript formulas, footnote markers and footnote
// definitions. Only the Markdown of a page changes.

#include <string>
#include <string_view>
#include <vector>

#include "engine/pdf/ocr_pages.hpp"
#include "engine/pdf/running_lines.hpp"

namespace converter_core::pdf {

std::vector<OcrPageInput> preprocess_ocr_pages(const std::vector<OcrPageInput>& pages);

// The steps, each usable alone (with `remove_repeated_edge_lines`).
std::string convert_superscript_numbers(std::string_view markdown);
// Removes each footnote definition ("[^N]:" at a line's start, with the lines below it up to the
// next blank line or code) and the rule that sets a definition off above it, then the markers.
// Code is left as written.
std::string remove_footnote_definitions(std::string_view markdown);
std::string remove_footnote_markers(std::string_view text);

}  // namespace converter_core::pdf
