#include "ebook_processor.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <chrono>
#include <fstream>

#include "engine_log.hpp"
#include "epub_generator.hpp"
#include "text_file.hpp"
#include "utils.hpp"

namespace converter_core {
namespace {

const std::string log_target = "converter_core::ebook_processor";

EpubOptions fixed_options() {
    return EpubOptions{std::nullopt, true};
}

std::string trim_space(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\n\r\f\v");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::expected<std::string, ConverterError> merge_chapter_bodies(
    const std::vector<std::filesystem::path>& chapter_files) {
    static const RE2 body_pattern("(?s)<body[^>]*>(.*?)</body>");
    std::string merged;
    for (std::size_t i = 0; i < chapter_files.size(); ++i) {
        auto text = read_utf8_file(chapter_files[i]);
        if (!text) return std::unexpected(file_error("Failed to read chapter file: " + text.error()));
        std::string body;
        if (!RE2::PartialMatch(*text, body_pattern, &body)) {
            engine_logger(log_target)
                ->warn("Could not extract body from chapter file: {}", chapter_files[i].string());
            continue;
        }
        merged += body;
        if (i + 1 < chapter_files.size()) merged += "\n<hr />\n";
    }
    return merged;
}

std::expected<std::string, ConverterError> convert_multiple_html_to_epub(
    const std::vector<std::filesystem::path>& chapter_files, const std::string& title,
    const std::string& output_file_name, const ConversionConfig& config) {
    const auto log = engine_logger(log_target);
    log->info("Starting convert_multiple_html_to_epub with {} files", chapter_files.size());
    if (chapter_files.empty()) return std::unexpected(file_error("No HTML inputs provided"));
    const std::filesystem::path temp_dir = chapter_files.front().parent_path();
    if (temp_dir.empty()) return std::unexpected(file_error("Could not get parent directory"));
    log->info("Temp directory: {}", temp_dir.string());
    const std::filesystem::path merged_path = temp_dir / "content.html";
    log->info("Merging chapters into: {}", merged_path.string());

    auto body = merge_chapter_bodies(chapter_files);
    if (!body) return std::unexpected(body.error());
    const std::string document = fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n    <meta charset=\"UTF-8\">\n"
        "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
        "    <title>{}</title>\n</head>\n<body>\n    {}\n</body>\n</html>",
        escape_html_text(title), trim_space(*body));
    {
        std::ofstream out(merged_path, std::ios::binary | std::ios::trunc);
        if (out) out << document;
        if (out) out.close();
        if (!out)
            return std::unexpected(file_error("Failed to write merged HTML file: " +
                                              std::generic_category().message(errno != 0 ? errno : EIO)));
    }
    log->info("Merged {} chapter files into: {} (size: {} bytes, {} KB)", chapter_files.size(),
              merged_path.string(), document.size(), document.size() / 1024);
    log->info("Chapter merging completed, starting EPUB conversion...");
    auto result =
        generate_epub_from_html(chapter_files, title, output_file_name, config.output_dir, fixed_options());
    log->info("EPUB conversion result: {}", result ? "Success" : "Failed");
    return result;
}

std::expected<std::string, ConverterError> convert_markdown_file_to_epub(
    const std::filesystem::path& markdown_file_path, const std::string& title,
    const std::string& output_file_name, bool include_math_css, const ConversionConfig& config) {
    const auto log = engine_logger(log_target);
    log->info("Starting markdown to EPUB conversion with cmark-gfm and libzip...");
    const auto started = std::chrono::steady_clock::now();
    auto result = generate_epub_from_markdown(markdown_file_path, title, output_file_name, include_math_css,
                                              config.output_dir, fixed_options());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    log->info("EPUB generation completed in {:.2f} seconds", elapsed.count());
    return result;
}

}  // namespace converter_core
