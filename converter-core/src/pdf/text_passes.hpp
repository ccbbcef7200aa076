#pragma once

// The text half of PDF step 1: the OCR pages become one cleaned Markdown text with chapter
// marks, the pictures saved and the formulas behind placeholders, in this fixed order:
// page clean-up, pictures, page join, HTML clean-up and hard breaks, picture links, chapter
// headings, equation numbers, formula extraction, and the backslashes left outside formulas
// written for the reader (escapes stay escapes, other backslashes and LaTeX pairs show).

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/converter_error.hpp"
#include "engine/pdf/formulas.hpp"
#include "engine/pdf/ocr_images.hpp"
#include "engine/pdf/ocr_pages.hpp"

namespace converter_core::pdf {

struct PdfTextOptions {
    bool enable_heading_correction = true;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();  // for the timeline
    // Where the joined Markdown is dumped (the debug base folder) and the title naming the dump;
    // no dump without a folder. A failed dump does not stop the passes.
    std::optional<std::filesystem::path> debug_base;
    std::string title;
};

struct PdfTextResult {
    std::string markdown;
    std::vector<ExtractedFormula> formulas;
    OcrImageMap images;
};

// Pictures go into "<work_dir>/images". Fails only when they cannot be saved at all.
std::expected<PdfTextResult, ConverterError> run_pdf_text_passes(const std::vector<OcrPageInput>& pages,
                                                                 const std::filesystem::path& work_dir,
                                                                 const PdfTextOptions& options);

// Logs "PDF timeline +<seconds>s: <stage>" when info lines are let through.
void log_pdf_timeline(std::chrono::steady_clock::time_point started, std::string_view stage);

}  // namespace converter_core::pdf
