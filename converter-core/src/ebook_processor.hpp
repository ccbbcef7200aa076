#pragma once

// The engine's entry points for books: HTML chapter files and one Markdown file.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/conversion_config.hpp"
#include "engine/converter_error.hpp"

namespace converter_core {

// Writes "content.html" (all chapter bodies) beside the chapter files, then the EPUB into
// config.output_dir. Returns the written book's path; its file name may carry " (2)", ... when a
// book of that name exists already.
std::expected<std::string, ConverterError> convert_multiple_html_to_epub(
    const std::vector<std::filesystem::path>& chapter_files, const std::string& title,
    const std::string& output_file_name, const ConversionConfig& config);

// The EPUB of one Markdown file, written into config.output_dir; returns its path.
std::expected<std::string, ConverterError> convert_markdown_file_to_epub(
    const std::filesystem::path& markdown_file_path, const std::string& title,
    const std::string& output_file_name, bool include_math_css, const ConversionConfig& config);

// Hands the bodies of the chapter files to `append` one after the other, separated by
// "\n<hr />\n"; a file without a body is left out with a warning.
std::expected<void, ConverterError> merge_chapter_bodies(
    const std::vector<std::filesystem::path>& chapter_files,
    const std::function<void(std::string_view)>& append);

}  // namespace converter_core
