#pragma once

// The two EPUB writers: HTML chapter files and one Markdown file, both ending in the package
// assembly of epub_package.hpp.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/converter_error.hpp"
#include "engine/epub/epub_package.hpp"

namespace converter_core {

// One chapter per file, in order; each body goes through Markdown and back to clean XHTML.
std::expected<std::string, ConverterError> generate_epub_from_html(
    const std::vector<std::filesystem::path>& chapter_files, const std::string& title,
    const std::string& output_file_name, const std::filesystem::path& output_dir, const EpubOptions& options);

// Chapters cut at "chapter-marker" headings, else at level-1 headings.
std::expected<std::string, ConverterError> generate_epub_from_markdown(
    const std::filesystem::path& markdown_file_path, const std::string& title,
    const std::string& output_file_name, bool include_math_css, const std::filesystem::path& output_dir,
    const EpubOptions& options);

// The title element's text (only &amp; &lt; &gt; decoded), else the file's stem, else "Chapter".
std::string html_chapter_title(std::string_view html, const std::filesystem::path& path);

// A chapter file's body through Markdown and back: plain structure in clean XHTML.
std::string normalized_chapter_html(std::string_view text);

// Underlined (setext) headings become "# " and "## " lines; fenced code is left alone.
std::string normalize_setext_headings(std::string_view markdown);

std::vector<EpubChapter> split_at_chapter_markers(std::string_view markdown);
std::vector<EpubChapter> split_markdown_chapters(std::string_view markdown);

}  // namespace converter_core
