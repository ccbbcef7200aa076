#pragma once

// Step 1 of a PDF conversion: the page range checked, the file uploaded, read by OCR, cleaned,
// its formulas put behind placeholders, and the result kept as a pending conversion.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/app_error.hpp"
#include "infrastructure/config.hpp"
#include "records/formulas.hpp"
#include "shell/event_bus.hpp"

namespace quirevane::pdf {

struct StepOneRequest {
    std::string pdf_path;
    std::string ebook_title;
    std::optional<std::string> ebook_author;
    std::uint32_t start_page = 0;  // counted from 1
    std::uint32_t end_page = 0;    // inclusive
    std::optional<std::string> session_token;
    // The OCR reply and the joined Markdown are written to the debug folder only in debug mode.
    bool write_debug_dumps = false;
};

// The pages start_page..end_page are checked before any list is built.
std::expected<void, infrastructure::AppError> check_page_range(std::uint32_t start_page,
                                                               std::uint32_t end_page);

// Emits "pdf_conversion_stage" "uploading" and "reading" to every window (when `events` is set;
// a failed emission is ignored). Gives the conversion id, the Markdown and the formulas.
std::expected<records::FormulaExtractionResult, infrastructure::AppError> extract_markdown_and_formulas(
    shell::EventBus* events, const infrastructure::AppConfig& config, const StepOneRequest& request);

// Emits "pdf_conversion_stage" with the stage word as a JSON string; errors are dropped.
void emit_pdf_stage(shell::EventBus* events, const char* stage);

}  // namespace quirevane::pdf
