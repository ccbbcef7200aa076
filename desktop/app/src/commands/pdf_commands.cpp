/*
 * Turns PDFs into EPUB books in two steps: the first extracts markdown and formulas through the
 * online service, the second renders the formulas if wanted and writes the book. The conversion id
 * returned by step one is what step two resumes from. convert_pdf_to_epub runs both steps in one
 * call and keeps a history row, opened before the work and closed on either outcome. The split
 * commands leave it to the page to carry the id and formulas from one call to the next, and they
 * open no history row. Page counting stands apart from both paths.
 */
#include "commands/pdf_commands.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "auth/auth.hpp"
#include "commands/build_settings.hpp"
#include "commands/conversion_steps.hpp"
#include "commands/output_paths.hpp"
#include "engine/pdf_text.hpp"
#include "infrastructure/config.hpp"
#include "infrastructure/logging.hpp"
#include "infrastructure/platform.hpp"
#include "pdf/page_count.hpp"
#include "pdf/pdf_step1.hpp"
#include "pdf/pdf_step2.hpp"
#include "pdf/pending_conversions.hpp"
#include "records/conversion_requests.hpp"
#include "records/json/json_io.hpp"
#include "services/pdf_error_log.hpp"
#include "storage/database.hpp"

namespace quirevane::commands {

namespace {

using converter_core::pdf::log_pdf_timeline;
using infrastructure::AppError;
using infrastructure::AppErrorKind;

// Used only when there is nothing to add; converted_text builds its longer answers from its own
// shorter opening.
constexpr const char* converted_message = "PDF converted successfully";

auto log() {
    return infrastructure::log_target("quirevane");
}

// A bad-request error reaches the page as its bare detail.
std::string bare_or(const AppError& error, std::string_view failure_template) {
    // Other kinds go through the template, which needs one "{}" for the formatted error; "{}"
    // alone yields just that error.
    if (error.kind == AppErrorKind::BadRequest) return error.detail;
    return fmt::format(fmt::runtime(failure_template), error);
}

// The service learns the PDF's file name, never where it lies on this machine.
void report_failure(const CommandCall& call, const char* stage, const AppError& error, std::uint64_t pages,
                    const std::string& pdf_path) {
    std::string message = infrastructure::app_error_message(error);
    // An empty path is skipped because an empty search text marks no place to replace. Otherwise
    // an error such as "cannot read /home/me/a.pdf" is sent as "cannot read a.pdf". This must
    // happen before the message is moved into the report below.
    if (!pdf_path.empty())
        message = converter_core::pdf::replace_every(
            message, pdf_path,
            infrastructure::platform::path_to_utf8(std::filesystem::path(pdf_path).filename()));
    services::spawn_pdf_error_log(
        call.runtime, {infrastructure::get_config().auth.landing_root, std::string(build_settings().version)},
        {stage, std::string(services::pdf_error_kind(error.kind)), std::move(message),
         static_cast<std::uint32_t>(pages)});
}

// Debug mode (the user setting or the configuration's keep switch) keeps the OCR dumps.
bool debug_dumps_wanted(const CommandCall& call) {
    // Without a settings state the user's switch counts as off, and the configuration alone
    // decides.
    const bool debug_mode =
        call.states.user_settings && call.states.user_settings->get_settings().enable_debug_mode;
    return debug_mode || infrastructure::get_config().debug.keep_temp_files;
}

// The commands that reach the online service ask it as the account commands do: while its
// address is a placeholder, as in the generated config.toml, they answer at once and send nothing.
bool names_online_service(const CommandCall& call) {
    // The null test has to come first, as the right side dereferences the manager. Without a
    // manager the answer is true, so the command goes on.
    return !call.states.auth_manager || call.states.auth_manager->names_online_service();
}

// No manager gives no token rather than an error; extraction is still started and receives the
// empty optional.
std::optional<std::string> session_token(const CommandCall& call) {
    if (!call.states.auth_manager) return std::nullopt;
    return call.states.auth_manager->get_session_token();
}

// The answer says which asked pages the book lacks and when formulas that were to be drawn were
// left as LaTeX text.
std::string converted_text(const pdf::WrittenPdfBook& book) {
    // Each note opens with "; " so that it can follow "PDF converted" directly, alone or after
    // another. With no missing pages and 2 of 5 formulas left as text, the answer is "PDF
    // converted; 2 of 5 formulas were left as text".
    std::string notes;
    if (!book.missing_pages.empty())
        notes += "; the OCR service did not return " + pdf::page_numbers_text(book.missing_pages);
    if (book.formulas_left_as_text > 0)
        notes += fmt::format("; {} of {} formulas were left as text", book.formulas_left_as_text,
                             book.formulas_rendered_of);
    return notes.empty() ? converted_message : "PDF converted" + notes;
}

// A book that lacks asked pages keeps the answer's text with its history row.
std::optional<std::string> history_note(const pdf::WrittenPdfBook& book) {
    // Formulas left as text do not earn a note by themselves, but they are mentioned in it when
    // pages are missing too, because the whole answer text is reused.
    if (book.missing_pages.empty()) return std::nullopt;
    return converted_text(book);
}

// The default for `recorded` is an expected that holds success, so a caller that kept no history
// row can leave it out.
CommandOutcome pdf_answer(const pdf::WrittenPdfBook& book,
                          const std::expected<void, std::string>& recorded = {}) {
    return conversion_answer({book.epub_path, book.file_name, converted_text(book), std::nullopt}, recorded);
}

// Runs both steps under one history row. Checks that need no work come before the row is opened,
// so a refused request leaves no trace in the history; after that, each failing return below
// closes the row as failed first.
CommandOutcome convert_pdf_to_epub(const CommandCall& call, const FormulaRendererFactory& renderer) {
    if (!names_online_service(call)) return std::unexpected(std::string(auth::kNoOnlineService));
    auto request = read_argument<records::PdfRequest>(call, "request");
    if (!request) return std::unexpected(std::move(request.error()));
    log()->info("Starting PDF conversion: {}", request->ebook_title);
    log()->info("  Render formulas: {}", request->render_formulas);
    const auto started = std::chrono::steady_clock::now();
    log_pdf_timeline(started, "Received PDF conversion request");

    // A single page, with start equal to end, is allowed. The check also keeps the unsigned
    // subtraction below from wrapping around.
    if (request->end_page < request->start_page)
        return std::unexpected(std::string("End page must be greater than or equal to start page"));
    // Both ends count, so pages 3 to 7 make 5. Widening to 64 bits before the arithmetic keeps the
    // added 1 from overflowing.
    const std::uint64_t pages = std::uint64_t{request->end_page} - request->start_page + 1;

    const storage::DatabaseManager& database = *call.states.database_manager;
    const RecordedConversion record{request->ebook_title, "pdf", std::nullopt};
    // Without a row the conversion does not start, since its outcome could not be recorded.
    auto history_id = open_history_row(database, record);
    if (!history_id) return std::unexpected(history_row_failure(history_id.error()));
    log_pdf_timeline(started, "Created conversion history record");
    log()->info("Starting two-step PDF conversion");

    auto step_one = pdf::extract_markdown_and_formulas(
        call.states.event_bus, infrastructure::get_config(),
        {request->pdf_path, request->ebook_title, request->ebook_author, request->start_page,
         request->end_page, session_token(call), debug_dumps_wanted(call)});
    if (!step_one) {
        const AppError& error = step_one.error();
        // A bad request is told to the user but not reported to the service. The history row is
        // closed for every kind of error.
        if (error.kind != AppErrorKind::BadRequest)
            report_failure(call, "extract", error, pages, request->pdf_path);
        close_history_row_as_failed(database, *history_id, infrastructure::app_error_message(error));
        return std::unexpected(bare_or(error, "{}"));
    }
    log_pdf_timeline(started, "Completed Step 1 (OCR + markdown extraction)");
    log()->info("Extracted {} formulas from PDF", step_one->formulas.size());

    // Rendering needs both the user's wish and at least one formula. Each of the three cases is
    // logged on its own, so the log tells a user's choice from a PDF without formulas.
    bool render = false;
    if (!request->render_formulas) {
        log()->info("Formula rendering disabled by user");
    } else if (step_one->formulas.empty()) {
        log()->info("No formulas found in PDF, proceeding without formula rendering");
    } else {
        log()->info("Rendering {} formulas using isolated WebView", step_one->formulas.size());
        render = true;
    }
    // With nothing to render, the page is told at once that the book is being built.
    if (!render) pdf::emit_pdf_stage(call.states.event_bus, "building");

    // One copy of the settings serves the output folder and the later reveal, so a change made
    // during the conversion cannot split the two.
    const records::UserSettings settings = call.states.user_settings->get_settings();
    // The id ties this call to what step one left pending. The renderer is made even when `render`
    // is false; the flag decides whether formulas are to be drawn.
    auto book = pdf::resume_pending_conversion(renderer(call), step_one->conversion_id, step_one->formulas,
                                               render, resolve_output_paths(settings.output_directory));
    if (!book) {
        const AppError& error = book.error();
        const std::string text = infrastructure::app_error_message(error);
        // Unlike in step one, each kind of error is reported here, bad requests included.
        report_failure(call, "resume", error, pages, request->pdf_path);
        close_history_row_as_failed(database, *history_id, text);
        log()->error("PDF conversion failed: {}", text);
        log_pdf_timeline(started, "Conversion failed");
        return std::unexpected(fmt::format("Failed to convert PDF: {}", text));
    }
    log_pdf_timeline(started, "Completed Step 2 (rendering + EPUB generation)");

    // The book is written: nothing below may turn the conversion into a failure.
    const auto recorded = record_written_book(
        database, record, *history_id,
        {book->epub_path, book->file_name, converted_text(*book), {}, history_note(*book)});
    log()->info("PDF conversion completed successfully: {}", book->file_name);
    log_pdf_timeline(started, "Recorded conversion success");
    reveal_output_if_enabled(settings, book->epub_path);
    // `recorded` travels with the answer, so a problem in recording the book can reach the page
    // while the conversion still counts as a success.
    return pdf_answer(*book, recorded);
}

// Runs step one alone and answers with its whole result as JSON. A failure is neither reported to
// the service nor recorded in the history, and the page range goes to the extraction unchecked by
// this handler.
CommandOutcome extract_pdf_formulas_step1(const CommandCall& call) {
    if (!names_online_service(call)) return std::unexpected(std::string(auth::kNoOnlineService));
    auto pdf_path = read_argument<std::string>(call, "pdfPath");
    if (!pdf_path) return std::unexpected(std::move(pdf_path.error()));
    auto title = read_argument<std::string>(call, "ebookTitle");
    if (!title) return std::unexpected(std::move(title.error()));
    auto author = read_optional_argument<std::string>(call, "ebookAuthor");
    if (!author) return std::unexpected(std::move(author.error()));
    auto start_page = read_argument<std::uint32_t>(call, "startPage");
    if (!start_page) return std::unexpected(std::move(start_page.error()));
    auto end_page = read_argument<std::uint32_t>(call, "endPage");
    if (!end_page) return std::unexpected(std::move(end_page.error()));

    log()->info("Step 1: Extracting PDF markdown and formulas");
    log()->info("  PDF: {}", *pdf_path);
    log()->info("  Title: {}", *title);
    log()->info("  Pages: {}-{}", *start_page, *end_page);
    auto result = pdf::extract_markdown_and_formulas(
        call.states.event_bus, infrastructure::get_config(),
        {*pdf_path, *title, *author, *start_page, *end_page, session_token(call), debug_dumps_wanted(call)});
    // A bad request is answered with its bare detail; other errors get the prefix.
    if (!result) return std::unexpected(bare_or(result.error(), "Failed to extract formulas: {}"));
    return records::write_compact(*result);
}

// The library title: the file name without its ".epub" ending.
std::string library_title(std::string file_name) {
    while (file_name.ends_with(".epub")) file_name.resize(file_name.size() - 5);
    // The loop removes repeated endings too: "notes.epub.epub" becomes "notes". The match is
    // case-sensitive, so "notes.EPUB" stays as it is.
    return file_name;
}

// Runs step two for an earlier extract_pdf_formulas_step1. The formulas are those the caller sends
// back, not a list looked up here. After success the book is added to the library; the result of
// that insert is discarded, so a failed insert does not change the answer.
CommandOutcome resume_pdf_conversion(const CommandCall& call, const FormulaRendererFactory& renderer) {
    auto conversion_id = read_argument<std::string>(call, "conversionId");
    if (!conversion_id) return std::unexpected(std::move(conversion_id.error()));
    auto formulas = read_argument<std::vector<records::ExtractedFormula>>(call, "formulas");
    if (!formulas) return std::unexpected(std::move(formulas.error()));
    auto render_formulas = read_argument<bool>(call, "renderFormulas");
    if (!render_formulas) return std::unexpected(std::move(render_formulas.error()));

    log()->info("Step 2: Resuming PDF conversion with isolated renderer");
    log()->info("  Conversion ID: {}", *conversion_id);
    log()->info("  Formulas to render: {}", formulas->size());
    // The caller's wish alone is not enough: an empty formula list switches rendering off, the
    // same rule as in convert_pdf_to_epub.
    const bool render = *render_formulas && !formulas->empty();
    const records::UserSettings settings = call.states.user_settings->get_settings();
    auto book = pdf::resume_pending_conversion(renderer(call), *conversion_id, *formulas, render,
                                               resolve_output_paths(settings.output_directory));
    if (!book) {
        const std::string text = infrastructure::app_error_message(book.error());
        log()->error("PDF conversion failed: {}", text);
        return std::unexpected(fmt::format("Failed to convert PDF: {}", text));
    }
    (void)call.states.database_manager->add_ebook(library_title(book->file_name), "pdf", book->epub_path,
                                                  book->file_name, std::nullopt);
    log()->info("PDF conversion completed successfully: {}", book->file_name);
    reveal_output_if_enabled(settings, book->epub_path);
    // No history row exists on this path, so the default for `recorded` applies.
    return pdf_answer(*book);
}

// Needs neither the online service check nor a session token, so it also answers while no service
// is configured.
CommandOutcome get_pdf_page_count(const CommandCall& call) {
    auto pdf_path = read_argument<std::string>(call, "pdfPath");
    if (!pdf_path) return std::unexpected(std::move(pdf_path.error()));
    log()->info("Getting PDF page count from: {}", *pdf_path);
    auto pages = pdf::count_pdf_pages(*pdf_path);
    if (!pages) return std::unexpected(fmt::format("Failed to get PDF page count: {}", pages.error()));
    return json_result(*pages);
}

}  // namespace

// Each of the two lambdas holds its own copy of the factory, so the table entries stay usable
// after this parameter is gone. The factory is called per invocation, with the call it has to
// render for.
void register_pdf_commands(CommandTable& table, FormulaRendererFactory renderer) {
    register_command(table, "convert_pdf_to_epub", CommandMode::Async,
                     [renderer](const CommandCall& call) { return convert_pdf_to_epub(call, renderer); });
    register_command(table, "extract_pdf_formulas_step1", CommandMode::Async, extract_pdf_formulas_step1);
    register_command(table, "resume_pdf_conversion", CommandMode::Async,
                     [renderer](const CommandCall& call) { return resume_pdf_conversion(call, renderer); });
    register_command(table, "get_pdf_page_count", CommandMode::Async, get_pdf_page_count);
}

}  // namespace quirevane::commands
