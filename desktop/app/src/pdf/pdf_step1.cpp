/*
 * Runs the first step of a PDF conversion: it checks the request, uploads the file, has it read by
 * OCR and turns the reply into Markdown and formulas. The cheap local checks come first, so a bad
 * range costs no upload. The reply is then reduced to the pages asked for, and gaps are noted
 * instead of failing the step. The text passes work in a new folder, which is handed to a pending
 * conversion together with the text. The id in the result names that stored conversion.
 */
#include "pdf/pdf_step1.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "common/uuid.hpp"
#include "engine/pdf_text.hpp"
#include "infrastructure/platform.hpp"
#include "pdf/page_count.hpp"
#include "pdf/pdf_log.hpp"
#include "pdf/pending_conversions.hpp"
#include "pdf/work_folder.hpp"
#include "records/json/json_io.hpp"
#include "services/cloudflare_r2.hpp"
#include "services/pdf_bridge.hpp"
#include "services/service_address.hpp"

namespace quirevane::pdf {

namespace {

// Copies the reply's pages and images into the engine's own input type, keeping their order and
// leaving the argument untouched.
std::vector<converter_core::pdf::OcrPageInput> engine_pages(
    const std::vector<records::MistralPage>& reply_pages) {
    std::vector<converter_core::pdf::OcrPageInput> pages;
    pages.reserve(reply_pages.size());
    for (const auto& page : reply_pages) {
        converter_core::pdf::OcrPageInput input{page.index, page.markdown, {}};
        input.images.reserve(page.images.size());
        for (const auto& image : page.images) input.images.push_back({image.id, image.image_base64});
        pages.push_back(std::move(input));
    }
    return pages;
}

// Turns an inclusive range counted from 1 into indices counted from 0: pages 3 to 5 give 2, 3, 4.
// The range must have passed check_page_range, since the subtractions here assume 1 <= start <=
// end.
std::vector<std::uint32_t> page_indices(std::uint32_t start_page, std::uint32_t end_page) {
    std::vector<std::uint32_t> pages;
    pages.reserve(static_cast<std::size_t>(end_page) - start_page + 1);
    // The counter is wider than the page numbers: with an end page of 4294967295 a 32-bit counter
    // would wrap to 0 and the loop would never finish.
    for (std::uint64_t page = start_page; page <= end_page; ++page)
        pages.push_back(static_cast<std::uint32_t>(page - 1));
    return pages;
}

// The reply's pages the book is made of: one per asked index, the first the reply gives, in reply
// order. A later copy of an index and an index nobody asked for are dropped with a warning.
std::vector<records::MistralPage> asked_pages_of(const std::vector<std::uint32_t>& asked,
                                                 std::vector<records::MistralPage> reply_pages) {
    // With 2 and 3 asked for and a reply of 3, 2, 3, 7, the result is 3, 2: the second 3 and the 7
    // are dropped.
    const std::unordered_set<std::uint32_t> wanted(asked.begin(), asked.end());
    std::unordered_set<std::uint32_t> taken;
    std::vector<records::MistralPage> kept;
    kept.reserve(std::min(reply_pages.size(), asked.size()));
    for (auto& page : reply_pages) {
        if (!wanted.contains(page.index))
            log()->warn("The OCR reply holds page index {}, which was not asked for; it is left out",
                        page.index);
        else if (!taken.insert(page.index).second)
            log()->warn("The OCR reply holds page index {} more than once; only its first copy is kept",
                        page.index);
        else
            kept.push_back(std::move(page));
    }
    return kept;
}

// The asked pages (0-based) that the kept pages do not hold, counted from 1 as the user counts them.
std::vector<std::uint32_t> pages_missing_from(const std::vector<std::uint32_t>& asked,
                                              const std::vector<records::MistralPage>& kept) {
    std::unordered_set<std::uint32_t> returned;
    for (const auto& page : kept) returned.insert(page.index);
    std::vector<std::uint32_t> missing;
    // Walks the asked list, so the result follows its order: with 2, 3, 4 asked and only 3 kept,
    // it is 3, 5.
    for (const std::uint32_t page : asked)
        if (!returned.contains(page)) missing.push_back(page + 1);
    return missing;
}

// Pages whose Markdown is blank would make an empty book: a page shows its pictures only through
// the links its Markdown holds.
bool holds_no_text(const std::vector<records::MistralPage>& pages) {
    // This is also true for an empty list, so the caller tests for no pages first to give that
    // case its own message.
    return std::ranges::all_of(
        pages, [](const records::MistralPage& page) { return converter_core::pdf::is_blank(page.markdown); });
}

// The range must lie inside the document: nothing is uploaded for pages it does not have.
std::expected<void, AppError> check_last_page(const std::string& pdf_path, std::uint32_t end_page) {
    auto page_count = count_pdf_pages(pdf_path);
    if (!page_count) return std::unexpected(std::move(page_count.error()));
    if (end_page > *page_count)
        return std::unexpected(
            AppError{AppErrorKind::BadRequest,
                     fmt::format("End page ({}) is beyond the last page of the document ({}).", end_page,
                                 *page_count)});
    return {};
}

}  // namespace

// The stage is put between quotes as a JSON string without escaping, so it must be plain text with
// no quotes or backslashes. A null bus is allowed, and the result of emitting is ignored, so a
// lost notice does not stop the conversion.
void emit_pdf_stage(shell::EventBus* events, const char* stage) {
    if (events == nullptr) return;
    (void)events->emit_all("pdf_conversion_stage", fmt::format("\"{}\"", stage));
}

// Zero is refused before the order is compared. Success means 1 <= start <= end, which
// page_indices relies on; whether the document has that many pages is checked separately.
std::expected<void, AppError> check_page_range(std::uint32_t start_page, std::uint32_t end_page) {
    if (start_page == 0 || end_page == 0)
        return std::unexpected(AppError{AppErrorKind::BadRequest, "Page numbers must start at 1."});
    if (end_page < start_page)
        return std::unexpected(AppError{
            AppErrorKind::BadRequest,
            fmt::format("Start page ({}) cannot be greater than end page ({}).", start_page, end_page)});
    return {};
}

std::expected<records::FormulaExtractionResult, AppError> extract_markdown_and_formulas(
    shell::EventBus* events, const infrastructure::AppConfig& config, const StepOneRequest& request) {
    log()->info("Step 1: Extracting markdown and formulas from PDF");
    log()->info("  PDF: {}", request.pdf_path);
    log()->info("  Title: {}", request.ebook_title);
    log()->info("  Pages: {}-{}", request.start_page, request.end_page);
    const auto started = std::chrono::steady_clock::now();
    log_pdf_timeline(started, "Received PDF extraction request");

    if (auto range = check_page_range(request.start_page, request.end_page); !range)
        return std::unexpected(std::move(range.error()));
    log_pdf_timeline(started, "Validated PDF pages and request payload");

    std::error_code stat_error;
    // The error code overload keeps a file system failure from throwing; such a failure and an
    // absent file both end in the same error.
    const auto status = std::filesystem::status(request.pdf_path, stat_error);
    if (stat_error || !std::filesystem::exists(status))
        return std::unexpected(
            AppError{AppErrorKind::FileOperation, "PDF file not found: " + request.pdf_path});
    if (auto within = check_last_page(request.pdf_path, request.end_page); !within)
        return std::unexpected(std::move(within.error()));

    // A fresh random name for each request keeps two uploads of the same PDF apart.
    const std::string object_key = "pdfs/" + quirevane::common::random_uuid() + ".pdf";
    log()->info("Uploading PDF to R2...");
    emit_pdf_stage(events, "uploading");
    auto download_url = services::upload_pdf_via_presigned_url(
        request.pdf_path, object_key, request.session_token, services::upload_settings_from(config));
    if (!download_url) return std::unexpected(std::move(download_url.error()));
    log()->info("Download URL: {}", services::without_query(*download_url));
    log_pdf_timeline(started, "Uploaded PDF to R2");

    const auto pages = page_indices(request.start_page, request.end_page);
    log()->info("Requesting OCR bridge for Mistral conversion...");
    emit_pdf_stage(events, "reading");
    auto ocr = services::request_ocr(*download_url, pages, request.session_token,
                                     services::ocr_settings_from(config));
    // The error is wrapped anew as Processing: its message is kept, its original kind is not.
    if (!ocr)
        return std::unexpected(
            AppError{AppErrorKind::Processing,
                     "OCR bridge failed: " + infrastructure::app_error_message(ocr.error())});

    const std::filesystem::path debug_base = pdf_debug_base();
    if (request.write_debug_dumps) {
        // Written before the page checks, so a reply refused below is still dumped, and before the
        // pages are moved out of it. A failed dump is only a warning.
        if (auto dumped = converter_core::pdf::save_ocr_response_debug(
                debug_base, records::write_pretty(*ocr), request.ebook_title);
            !dumped) {
            log()->warn("Failed to persist OCR JSON for {}: {}", request.ebook_title,
                        converter_core::display_converter_error(dumped.error()));
        }
    }
    log_pdf_timeline(started, "Received OCR response from bridge");
    const std::vector<records::MistralPage> kept = asked_pages_of(pages, std::move(ocr->pages));
    if (kept.empty())
        return std::unexpected(
            AppError{AppErrorKind::Processing, "OCR bridge failed: the OCR service returned no pages"});
    if (holds_no_text(kept))
        return std::unexpected(
            AppError{AppErrorKind::Processing, "OCR bridge failed: the OCR service returned no text"});
    // Missing pages do not fail the step as long as some text came back; the list is stored with
    // the pending conversion.
    std::vector<std::uint32_t> missing_pages = pages_missing_from(pages, kept);
    if (!missing_pages.empty())
        log()->warn("The OCR reply lacks {} of the {} asked for", page_numbers_text(missing_pages),
                    pages.size());

    // Created only once the reply has proved usable, so the refusals above have no folder to clean
    // up.
    auto work_dir = create_pdf_work_folder_in(debug_base, request.ebook_title);
    if (!work_dir) return std::unexpected(std::move(work_dir.error()));
    // Until the pending conversion holds it, a failure removes the folder again.
    WorkFolderRemoval removal(*work_dir, config.debug.keep_temp_files);
    log_pdf_timeline(started, "Prepared temp workspace for conversion");

    converter_core::pdf::PdfTextOptions options;
    options.enable_heading_correction = config.pdf.post_processor.enable_heading_correction;
    // Sharing the start time lets the engine measure from the same moment as the timeline entries
    // here.
    options.started = started;
    if (request.write_debug_dumps) options.debug_base = debug_base;
    options.title = request.ebook_title;
    auto text = converter_core::pdf::run_pdf_text_passes(engine_pages(kept), *work_dir, options);
    // The converter's error is translated into the application's type; returning here also ends
    // the life of the folder guard.
    if (!text)
        return std::unexpected(infrastructure::app_error_from_converter_error(std::move(text.error())));

    records::FormulaExtractionResult result;
    // A new id, separate from the random name of the uploaded object.
    result.conversion_id = quirevane::common::random_uuid();
    result.markdown = std::move(text->markdown);
    result.formulas.reserve(text->formulas.size());
    for (auto& formula : text->formulas)
        result.formulas.push_back({std::move(formula.latex), formula.is_block});

    // The Markdown is not moved, because the result still has to return it; the missing pages are
    // moved, as this is their last use.
    store_pending_conversion({result.conversion_id, *work_dir, result.markdown, request.ebook_title,
                              request.ebook_author, std::move(missing_pages)},
                             config.debug.keep_temp_files);
    // Must follow the store call: released earlier, the folder would be left without an owner if
    // storing threw.
    removal.release();
    log()->info("Stored pending conversion with ID: {}", result.conversion_id);
    log_pdf_timeline(started, "Persisted pending conversion state for Step 2");
    return result;
}

}  // namespace quirevane::pdf
