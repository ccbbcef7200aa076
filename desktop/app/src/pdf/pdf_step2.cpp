/*
 * Takes a stored conversion out of memory and turns its Markdown into an EPUB. With rendering on,
 * formulas go to the renderer as one batch, the pictures that come back are saved and take the
 * place of their placeholders, and the placeholders still left are then given back as LaTeX. That
 * order matters: restoring the text first would leave no placeholder for a picture. The result is
 * written to content.md in the conversion's work folder and the EPUB is built from that file. A
 * failed formula does not stop the book, but a failed picture folder, picture save, Markdown write
 * or EPUB build does.
 */
#include "pdf/pdf_step2.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "engine/conversions.hpp"
#include "engine/pdf_text.hpp"
#include "infrastructure/platform.hpp"
#include "pdf/pdf_log.hpp"
#include "pdf/pending_conversions.hpp"
#include "pdf/work_folder.hpp"
#include "records/json/json_io.hpp"

namespace quirevane::pdf {

namespace {

// Shortens LaTeX for a log line, with 50 as the limit and no character split. The result is a
// view, so the string passed in has to outlive its use.
std::string_view cut(const std::string& latex) {
    return converter_core::pdf::cut_at_character_boundary(latex, 50);
}

// The formulas that came back as images, in formula order.
std::vector<records::FormulaData> render_formulas(const FormulaBatchRenderer& renderer,
                                                  const std::vector<records::ExtractedFormula>& formulas) {
    log()->info("Rendering {} formulas using isolated service (no Vue CSS interference)...", formulas.size());
    std::vector<FormulaRenderOutcome> outcomes = renderer(formulas);
    std::vector<records::FormulaData> rendered;
    const std::size_t total = formulas.size();
    for (std::size_t i = 0; i < total; ++i) {
        const auto& formula = formulas[i];
        // Outcomes belong to formulas by position alone. A list that is too short counts as
        // failure for the rest: with 3 formulas and 2 outcomes, the third is logged as "Result
        // receiver dropped".
        if (i >= outcomes.size() || !outcomes[i]) {
            log()->warn("Failed to render formula {}/{} '{}': {}", i + 1, total, cut(formula.latex),
                        i < outcomes.size() ? outcomes[i].error() : std::string("Result receiver dropped"));
            // Failed formulas are left out of the result, so from here on positions no longer
            // match the caller's list; the hash made below ties a picture to its placeholder.
            continue;
        }
        // A mutable reference, because the picture's Base64 text is moved out of the outcome
        // below.
        RenderedFormula& image = *outcomes[i];
        log()->debug("Rendered formula {}/{}: {}x{}px - {}", i + 1, total, image.width, image.height,
                     cut(formula.latex));
        rendered.push_back({formula.latex, converter_core::pdf::formula_hash(formula.latex),
                            std::move(image.png_base64), formula.is_block, image.width, image.height});
    }
    log()->info("Formula rendering completed: {} succeeded, {} failed", rendered.size(),
                total - rendered.size());
    return rendered;
}

// Saves the images, writes formulas.json and puts the tags in place of their placeholders.
std::expected<void, AppError> place_formula_images(std::string& markdown,
                                                   const std::filesystem::path& work_dir,
                                                   const std::vector<records::FormulaData>& rendered,
                                                   std::chrono::steady_clock::time_point started) {
    // The EPUB is built from content.md in this same work folder, so the pictures have to lie here
    // before the book is made.
    const std::filesystem::path images_dir = work_dir / "math_images";
    std::error_code error;
    std::filesystem::create_directories(images_dir, error);
    if (error)
        return std::unexpected(AppError{AppErrorKind::FileOperation,
                                        "Failed to create math_images directory: " + error.message()});
    log()->info("Saving {} PNG formula images...", rendered.size());
    std::vector<converter_core::pdf::FormulaData> images;
    images.reserve(rendered.size());
    // The records type is copied field by field into the engine's type of the same name. The field
    // called svg carries the PNG as Base64.
    for (const auto& formula : rendered)
        images.push_back(
            {formula.latex, formula.hash, formula.svg, formula.is_block, formula.width, formula.height});
    auto saved = converter_core::pdf::save_formula_pngs(images, images_dir);
    if (!saved)
        return std::unexpected(infrastructure::app_error_from_converter_error(std::move(saved.error())));
    log()->info("Saved {} formula images", saved->size());
    log_pdf_timeline(started, "Generated formula PNG assets");
    (void)converter_core::pdf::write_whole_file(work_dir / "formulas.json", records::write_pretty(rendered));

    // Needs the result of the save, so it cannot run earlier. Placeholders of formulas that failed
    // stay in the text for restore_unresolved_formulas.
    converter_core::pdf::replace_formula_placeholders(markdown, images, *saved);
    log_pdf_timeline(started, "Replaced formula placeholders in markdown");
    // Reached only when at least one formula was rendered; a book with its formulas as text does
    // not pass through this step.
    converter_core::pdf::remove_standalone_equation_numbers(markdown);
    return {};
}

}  // namespace

std::expected<WrittenPdfBook, AppError> resume_pending_conversion(
    const FormulaBatchRenderer& renderer, const std::string& conversion_id,
    const std::vector<records::ExtractedFormula>& formulas, bool render,
    const converter_core::ConversionConfig& output) {
    const auto started = std::chrono::steady_clock::now();
    log()->info("Step 2: Resuming PDF conversion with {} formulas to render", formulas.size());
    log()->info("  Conversion ID: {}", conversion_id);
    log_pdf_timeline(started, "Resuming conversion with pending state");

    // Taking the record removes it, so an id works once: a second call with the same id, even
    // after a failed first one, ends in the error below.
    auto pending = take_pending_conversion(conversion_id);
    if (!pending)
        return std::unexpected(
            AppError{AppErrorKind::Processing, "Conversion ID not found: " + conversion_id});
    // The work folder ends with the conversion, whatever its outcome.
    const WorkFolderRemoval removal(pending->work_dir, output.keep_temp_files);
    log()->info("Retrieved pending conversion for: {}", pending->title);
    log_pdf_timeline(started, "Loaded pending conversion from memory");

    std::string markdown = std::move(pending->markdown);
    // Asking for rendering with an empty list counts as not rendering: the renderer is not called
    // and both formula counts in the result stay 0.
    const bool rendering = render && !formulas.empty();
    if (rendering) {
        log()->info("Creating isolated formula renderer service...");
    } else if (render) {
        log()->info("Formula rendering enabled but no formulas detected; skipping renderer");
    } else if (!formulas.empty()) {
        log()->info(
            "Formula rendering disabled by user; restoring original LaTeX without rendering {} formulas",
            formulas.size());
    } else {
        log()->info("No formulas detected, skipping renderer");
    }

    std::size_t left_as_text = 0;
    if (rendering) {
        const std::vector<records::FormulaData> rendered = render_formulas(renderer, formulas);
        // With 6 formulas sent and 4 pictures back, 2 are left as text.
        left_as_text = formulas.size() - rendered.size();
        log_pdf_timeline(started, "Rendered formulas with isolated service");
        // With no picture at all the placement step is skipped, and the restoring step below turns
        // the placeholders into text.
        if (rendered.empty()) {
            log()->warn("All formula rendering failed, but continuing without formulas");
        } else if (auto placed = place_formula_images(markdown, pending->work_dir, rendered, started);
                   !placed) {
            return std::unexpected(std::move(placed.error()));
        }
    } else {
        log_pdf_timeline(started, "Skipped formula rendering stage");
    }

    // Built from the caller's whole list, rendered formulas included; the placeholders of those
    // are already replaced by now. A placeholder that matches nothing in this list cannot get its
    // LaTeX back.
    std::vector<converter_core::pdf::ExtractedFormula> originals;
    originals.reserve(formulas.size());
    for (const auto& formula : formulas) originals.push_back({formula.latex, formula.is_block});
    markdown = converter_core::pdf::restore_unresolved_formulas(markdown, originals).markdown;

    const std::filesystem::path content = pending->work_dir / "content.md";
    if (auto written = converter_core::pdf::write_whole_file(content, markdown); !written)
        return std::unexpected(
            AppError{AppErrorKind::FileOperation, "Failed to write markdown file: " + written.error()});
    log()->info("Saved processed markdown to: {}", infrastructure::platform::path_to_utf8(content));
    log_pdf_timeline(started, "Persisted processed markdown to disk");

    log()->info("Converting markdown to EPUB...");
    // This is the name asked for, not always the one written: when the name is taken the writer
    // picks another, such as "Title (2).epub".
    const std::string file_name = converter_core::safe_name(pending->title) + ".epub";
    // The output settings are shared and const, so the author is set on a copy. A missing author
    // becomes an empty string.
    converter_core::ConversionConfig book = output;
    book.author = pending->author.value_or("");
    auto epub = converter_core::convert_markdown_file_to_epub(content, pending->title, file_name, true, book);
    if (!epub)
        return std::unexpected(infrastructure::app_error_from_converter_error(std::move(epub.error())));
    log()->info("EPUB generated successfully: {}", *epub);
    log_pdf_timeline(started, "Finished EPUB generation");
    // The writer never replaces a book: the name it actually wrote is the one recorded.
    std::string written_name =
        infrastructure::platform::path_to_utf8(std::filesystem::path(*epub).filename());
    // The name has to be derived before this line, which moves the path away. When all of 6
    // formulas failed, the counts are 6 left of 6 sent, not 0 of 0.
    return WrittenPdfBook{std::move(*epub), std::move(written_name), left_as_text,
                          rendering ? formulas.size() : 0, std::move(pending->missing_pages)};
}

}  // namespace quirevane::pdf
