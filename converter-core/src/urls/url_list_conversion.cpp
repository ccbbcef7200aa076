/*
 * Turns a list of addresses into one EPUB. convert_urls prepares a work folder, run_url_tasks
 * fetches the pages on several threads, and once these are joined the calling thread writes one
 * chapter file per outcome and hands the files to the EPUB writer. A failed address still gets a
 * chapter that tells of the failure; the conversion as a whole fails when no address succeeded or
 * when a folder, a chapter file or the book cannot be made.
 */
#include "engine/urls/url_list_conversion.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include "engine/book_names.hpp"
#include "engine/ebook_processor.hpp"
#include "engine/engine_log.hpp"
#include "engine/epub/chapter_page.hpp"
#include "engine/pictures/image_processor.hpp"
#include "engine/urls/article_fetch.hpp"
#include "engine/urls/log_redaction.hpp"
#include "engine/urls/work_dirs.hpp"

namespace converter_core {
namespace {

const std::string log_target = "converter_core::urls";

// What one address's task hands back.
struct UrlOutcome {
    std::string url;
    // Counts from zero; the chapter number and the file name add one.
    std::size_t index = 0;
    std::expected<ExtractedPage, ConverterError> page;
};

// Everything the tasks of one conversion share, read-only.
struct UrlTaskContext {
    // The members are references, so what they refer to must outlive run_url_tasks; convert_urls
    // holds all of it through that call.
    const std::vector<std::string>& urls;
    const std::filesystem::path& images_dir;
    // Called from the worker threads, possibly from several at once, so a sink has to cope with
    // that.
    const UrlProgressSink& progress;
    const UrlConversionOptions& options;
    spdlog::logger& log;
};

void report(const UrlTaskContext& context, std::size_t index, UrlStatus status,
            std::optional<std::string> error) {
    // Calls the sink without testing it; callers check context.progress first.
    context.progress(UrlProgress{index, context.urls.size(), context.urls[index], status, std::move(error)});
}

// The work of one address. The caller runs at most max_concurrent_urls of them at a time, so an
// address is between its "processing" report and its final report only while it holds a slot.
UrlOutcome process_url_task(const UrlTaskContext& context, std::size_t index) {
    const std::string& url = context.urls[index];
    const std::size_t total = context.urls.size();
    context.log.info("Processing URL {}/{}: {}", index + 1, total, loggable_url(url));
    if (context.progress) report(context, index, UrlStatus::Processing, std::nullopt);
    auto page = fetch_and_extract(url, context.images_dir, index, context.options.timeout_secs);
    if (context.progress) {
        if (page) {
            context.log.info("✅ Successfully processed URL {}/{}: {}", index + 1, total, loggable_url(url));
            report(context, index, UrlStatus::Success, std::nullopt);
        } else {
            const std::string error = display_converter_error(page.error());
            context.log.warn("❌ Failed to process URL {}/{}: {} - Error: {}", index + 1, total,
                             loggable_url(url), loggable_text(error, url));
            report(context, index, UrlStatus::Failed, error);
        }
    }
    return UrlOutcome{url, index, std::move(page)};
}

// Runs every address's task, at most max_concurrent_urls at a time, taking the addresses in list
// order. A task that ends by an exception leaves no outcome. The result is in list order.
std::vector<UrlOutcome> run_url_tasks(const UrlTaskContext& context) {
    const std::size_t total = context.urls.size();
    // One slot per address, made before the threads start. The vector keeps its size and each
    // index is handed out once, so the threads write to separate slots without a lock.
    std::vector<std::optional<UrlOutcome>> outcomes(total);
    std::atomic<std::size_t> next_index{0};
    const auto worker = [&] {
        // The atomic counter gives each index to one worker. With three addresses and two workers,
        // the third goes to whichever is free first; every worker stops at its first index past
        // the end.
        for (std::size_t index = next_index++; index < total; index = next_index++) {
            // An exception that left the thread's function would end the whole program. Caught
            // here, it costs only this address, and the worker goes on to the next.
            try {
                outcomes[index] = process_url_task(context, index);
            } catch (const std::exception& error) {
                context.log.error("URL processing task {}/{} ended abnormally: {}", index + 1, total,
                                  error.what());
            } catch (...) {
                context.log.error("URL processing task {}/{} ended abnormally", index + 1, total);
            }
        }
    };
    {
        // The threads use `worker`, `outcomes` and `next_index` by reference. Those are declared
        // outside this block and so outlive the threads, which are joined at its end before the
        // outcomes are read.
        std::vector<std::jthread> workers;
        // Ten addresses with a limit of 4 give four threads, two addresses give two, and a limit
        // of 0 gives none.
        const std::size_t worker_count = std::min(context.options.max_concurrent_urls, total);
        for (std::size_t i = 0; i < worker_count; ++i) {
            try {
                workers.emplace_back(worker);
            } catch (const std::system_error&) {
                break;  // fewer threads than wanted: the started ones take every address
            }
        }
        context.log.info("Waiting for {} URL processing tasks to complete...", total);
        // With no thread, because the limit is 0 or the first one could not be started, the
        // calling thread does all the work itself.
        if (workers.empty()) worker();
    }  // joins the workers
    std::vector<UrlOutcome> finished;
    // Empty slots are left out, so the result can be shorter than the list; the index stored in
    // each outcome keeps its place.
    for (auto& outcome : outcomes) {
        if (outcome) finished.push_back(std::move(*outcome));
    }
    return finished;
}

}  // namespace

std::expected<UrlsConversionOutput, ConverterError> convert_urls(const std::vector<std::string>& urls,
                                                                 const std::string& title,
                                                                 const UrlProgressSink& progress,
                                                                 const ConversionConfig& config,
                                                                 const UrlConversionOptions& options) {
    const auto log = engine_logger(log_target);

    // The work folder removes itself with everything in it on every early return.
    auto work_dir = prepare_work_dirs(config);
    if (!work_dir) return std::unexpected(work_dir.error());
    const std::string file_name = safe_name(title) + ".epub";
    const auto images_dir = ensure_images_dir(work_dir->path());
    if (!images_dir) return std::unexpected(images_dir.error());

    log->info("Starting concurrent processing of {} URLs", urls.size());
    std::vector<UrlOutcome> outcomes =
        run_url_tasks(UrlTaskContext{urls, *images_dir, progress, options, *log});
    log->info("All URL processing tasks completed");

    std::vector<std::filesystem::path> chapter_files;
    std::vector<UrlConversionResult> url_results;
    std::size_t success_count = 0;
    for (UrlOutcome& outcome : outcomes) {
        // Taken from the stored index and not from a loop count: if the second of three addresses
        // left no outcome, the files are chapter_1.html and chapter_3.html.
        const std::size_t n = outcome.index + 1;
        std::string page;
        if (outcome.page) {
            page = chapter_page(n, outcome.page->title, outcome.url, outcome.page->content,
                                outcome.page->language);
            url_results.push_back(UrlConversionResult{outcome.url, true, std::nullopt});
            ++success_count;
        } else {
            const std::string error = display_converter_error(outcome.page.error());
            page = failed_chapter_page(n, outcome.url, error);
            url_results.push_back(UrlConversionResult{outcome.url, false, error});
        }
        const auto chapter_path = work_dir->path() / fmt::format("chapter_{}.html", n);
        if (auto written = write_html_file(chapter_path, page); !written)
            return std::unexpected(written.error());
        chapter_files.push_back(chapter_path);
        // The page's results are in its chapter file now.
        if (outcome.page) *outcome.page = ExtractedPage{};
    }
    // An empty list ends here too. Failure pages already written go away with the work folder.
    if (success_count == 0) return std::unexpected(processing_error("All URLs failed to process"));

    log->info("Processed {}/{} URLs successfully", success_count, urls.size());
    log->info("Generated {} chapter HTML files", chapter_files.size());
    log->info("Converting {} HTML files to EPUB...", chapter_files.size());
    auto epub_path = convert_multiple_html_to_epub(chapter_files, title, file_name, config);
    if (!epub_path) return std::unexpected(epub_path.error());
    log->info("EPUB conversion completed successfully: {}", *epub_path);

    if (config.keep_temp_files) {
        log->info("Debug mode: preserved temp files at {}", quoted_for_log(work_dir->path().string()));
        // Has to come before the return, as the folder is otherwise removed when work_dir goes out
        // of scope.
        work_dir->keep();
    }
    // The writer never replaces a book: the name it wrote may carry " (2)", ... or be "ebook".
    std::string written_name = std::filesystem::path(*epub_path).filename().string();
    return UrlsConversionOutput{std::move(*epub_path), std::move(written_name), std::move(url_results)};
}

}  // namespace converter_core
