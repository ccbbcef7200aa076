/*
 * Turns OCR pages into the Markdown, formulas and picture map of a PDF conversion. One string is
 * handed from pass to pass, each replacing it, while the cleaned pages stay unchanged beside it
 * because picture saving, the page join and the heading pass all read them. Saving pictures is the
 * one step whose failure ends the run. Timeline lines are logged between stages, measured from the
 * start time in the options.
 */
#include "engine/pdf/text_passes.hpp"

#include "engine/engine_log.hpp"
#include "engine/pdf/chapter_headings.hpp"
#include "engine/pdf/equation_numbers.hpp"
#include "engine/pdf/literal_backslashes.hpp"
#include "engine/pdf/markdown_cleanup.hpp"
#include "engine/pdf/ocr_debug.hpp"
#include "engine/pdf/page_join.hpp"
#include "engine/pdf/preprocessor.hpp"

namespace converter_core::pdf {
namespace {

const std::string log_target = "quirevane::pdf::pdf";

}  // namespace

void log_pdf_timeline(std::chrono::steady_clock::time_point started, std::string_view stage) {
    const auto log = engine_logger(log_target);
    // Leaves before the clock is read when info lines are filtered out.
    if (!log->should_log(spdlog::level::info)) return;
    const std::chrono::duration<float> elapsed = std::chrono::steady_clock::now() - started;
    log->info("PDF timeline +{:.2f}s: {}", elapsed.count(), stage);
}

std::expected<PdfTextResult, ConverterError> run_pdf_text_passes(const std::vector<OcrPageInput>& pages,
                                                                 const std::filesystem::path& work_dir,
                                                                 const PdfTextOptions& options) {
    const auto log = engine_logger(log_target);
    log->info("Preprocessing OCR pages (pages: {})", pages.size());
    const std::vector<OcrPageInput> cleaned = preprocess_ocr_pages(pages);
    log_pdf_timeline(options.started, "Preprocessed OCR pages");

    auto images = save_ocr_images(cleaned, work_dir / "images");
    if (!images) {
        const std::string text = display_converter_error(images.error());
        log->warn("Failed to save images: {}", text);
        return std::unexpected(processing_error("Failed to save images: " + text));
    }
    std::string markdown = join_page_texts(cleaned);
    // Dumped here, the text still shows what the join produced before the clean-up changes it.
    if (options.debug_base) (void)save_ocr_markdown_debug(*options.debug_base, markdown, options.title);
    log_pdf_timeline(options.started, "Processed images and combined markdown");

    // Needs the map from the saving step, so the pictures must be saved before the links are
    // rewritten.
    markdown = rewrite_image_links(clean_ocr_markdown(markdown), *images);
    log_pdf_timeline(options.started, "Cleaned markdown and rewired image references");

    markdown = mark_chapter_headings(markdown, cleaned, options.enable_heading_correction);
    log_pdf_timeline(options.started, "Finished chapter selection stage");

    log->info("Restructuring numbered formulas...");
    markdown = restructure_numbered_formulas(normalize_tagged_formulas(markdown));

    FormulaExtraction extraction = extract_formulas(markdown);
    log_pdf_timeline(options.started, "Extracted formulas and inserted placeholders");
    // Backslashes are handled after extraction, when the formulas are already behind placeholders
    // and cannot be altered.
    return PdfTextResult{keep_literal_backslashes(extraction.markdown), std::move(extraction.formulas),
                         std::move(*images)};
}

}  // namespace converter_core::pdf
