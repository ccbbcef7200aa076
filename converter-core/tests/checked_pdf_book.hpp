#pragma once

// The book of a PDF conversion's Markdown as step 2 makes it: written as content.md into the work
// folder, made into an EPUB with the formula styles, and read by epubcheck.

#include <expected>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/conversion_config.hpp"
#include "engine/ebook_processor.hpp"
#include "epub_check.hpp"

namespace converter_core::testing {

// The book's path, or what went wrong: the conversion's error, or epubcheck's output when it
// could not run or found an error.
inline std::expected<std::string, std::string> checked_pdf_book(const std::filesystem::path& work,
                                                                const std::string& markdown,
                                                                const std::string& title,
                                                                const ConversionConfig& config) {
    const auto content = work / "content.md";
    { std::ofstream(content, std::ios::binary) << markdown; }
    const auto book = convert_markdown_file_to_epub(content, title, title + ".epub", true, config);
    if (!book) return std::unexpected("the book was not made: " + book.error().detail);
    const auto report = quirevane::test_support::run_epubcheck(*book);
    if (!report.ran || report.fatals + report.errors > 0) return std::unexpected(report.output);
    return *book;
}

}  // namespace converter_core::testing
