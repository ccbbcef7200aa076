// Runs a synthetic OCR reply of 250, 500 and 1,000 pages with formulas, footnotes, running
// headers and a picture every 50 pages through all PDF text passes, and prints the wall time of
// each size and the peak memory of the process.

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/pdf/text_passes.hpp"
#include "peak_memory.hpp"

namespace {

using converter_core::pdf::OcrPageInput;

const std::string png_data_url =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

// Each page's text depends only on its index, so a given size has the same input on every run, and
// the 250 pages are also the first 250 of the larger sizes.
std::vector<OcrPageInput> synthetic_reply(std::size_t page_count) {
    std::vector<OcrPageInput> pages;
    pages.reserve(page_count);
    for (std::size_t i = 0; i < page_count; ++i) {
        const std::string n = std::to_string(i + 1);
        std::string markdown = "Proceedings of Synthetic Mathematics\n\n";
        if (i % 10 == 0) markdown += "# Chapter " + std::to_string(i / 10 + 1) + "\n\n";
        for (int paragraph = 0; paragraph < 6; ++paragraph) {
            const std::string p = std::to_string(paragraph);
            // The tag joins page number and paragraph digit: page 12, paragraph 3 gives \tag{123}.
            // Tags stay unique across pages because the paragraph is a single digit, 0 to 5.
            markdown += "In this paragraph we consider the quantity $x_{" + n + "}^{" + p +
                        "} + y$ and compare it with $\\alpha_" + p + "$, noting<sup>" + p +
                        "</sup> that the <b>bound</b> holds;\nthe argument follows the line of the previous "
                        "section and\nuses the estimate\n$$\\int_0^{" +
                        n + "} f_" + p + "(t)\\,dt \\le C \\tag{" + n + p +
                        "}$$\nfor every admissible case.\n\n";
        }
        // The closing words stop mid-sentence without punctuation, so the page's prose has no
        // proper end before the footer and the next page's running header.
        markdown += "$a_" + n + " = b$ (" + n + ")\n\n### Remark " + n + "\n\nThe text breaks off in the mid";
        // The page index counts from 0 while the printed number n counts from 1. The text is moved
        // into the page here, so later additions must go to page.markdown.
        OcrPageInput page{static_cast<std::uint32_t>(i), std::move(markdown), {}};
        if (i % 50 == 0) {
            // The link target must equal the image's id below. Indexes 0, 50, 100, 150 and 200 get
            // a picture, so 250 pages hold five.
            page.markdown += "\n\n![figure](img-" + n + ".png)";
            page.images.push_back({"img-" + n + ".png", png_data_url});
        }
        // Added after any figure, so that the footnote and the bare page number stay last. The
        // label [^1] repeats on every page.
        page.markdown += "\n\n---\n[^1]: A footnote of page " + n + ".\n\n" + n;
        pages.push_back(std::move(page));
    }
    return pages;
}

}  // namespace

int main() {
    spdlog::set_level(spdlog::level::warn);
    std::random_device device;
    const auto root = std::filesystem::temp_directory_path() / fmt::format("quirevane-pdf-text-{}", device());
    for (const std::size_t page_count : {250U, 500U, 1000U}) {
        const auto pages = synthetic_reply(page_count);
        std::size_t bytes = 0;
        for (const auto& page : pages) bytes += page.markdown.size();
        // The clock starts once the pages are built and counted, so only the text passes are
        // timed.
        const auto started = std::chrono::steady_clock::now();
        const auto result = converter_core::pdf::run_pdf_text_passes(pages, root / std::to_string(page_count),
                                                                     converter_core::pdf::PdfTextOptions{});
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        if (!result) {
            fmt::print(stderr, "{} pages failed: {}\n", page_count, result.error().detail);
            return 1;
        }
        fmt::print("{:>5} pages, {:>8} bytes of OCR text: {:.3f} s, {} formulas, {} pictures\n", page_count,
                   bytes, elapsed.count(), result->formulas.size(), result->images.size());
    }
    // The peak never falls during a process, so this one figure covers all three sizes, the
    // synthetic input included.
    fmt::print("peak memory: {} MiB\n", peak_memory_kib() / 1024);
    // With an error code the removal doesn't throw, so a failed cleanup leaves the exit status at
    // 0.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
