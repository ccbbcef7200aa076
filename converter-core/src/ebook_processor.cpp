/*
 * Turns chapter HTML files or one Markdown file into an EPUB through the generators in
 * engine/epub. For HTML, the chapter bodies are first streamed into one merged page on disk:
 * merge_chapter_bodies cuts each body out and hands it to a callback, and TrimmedBodyWriter drops
 * the white space at the two ends of the stream. The EPUB itself is then made from the chapter
 * files, not from the merged page. Failures come back as ConverterError values, and a failed merge
 * stops the work before any book is generated.
 */
#include "engine/ebook_processor.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "common/text_file.hpp"
#include "common/utf8_text.hpp"
#include "engine/engine_log.hpp"
#include "engine/epub/epub_generator.hpp"
#include "engine/html/html_escaping.hpp"

namespace converter_core {
namespace {

const std::string log_target = "converter_core::ebook_processor";

// Both entry points start from these options, so HTML and Markdown books share the same defaults;
// the Markdown one then sets the creator on its own copy.
EpubOptions fixed_options() {
    return EpubOptions{std::nullopt, true};
}

// ASCII only, so trimming never cuts a UTF-8 sequence in two, and a no-break space counts as text.
constexpr std::string_view white_space = " \t\n\r\f\v";

// Writes the merged body as its pieces come, without the white space at its two ends.
class TrimmedBodyWriter {
public:
    explicit TrimmedBodyWriter(std::ostream& out) : out_(out) {}

    // Pieces "  a ", "\n<hr />\n" and "b " come out as "a \n<hr />\nb": white space between texts
    // is kept, while the blanks before "a" and after "b" never reach the stream. written() is then
    // 11.
    void append(std::string_view piece) {
        if (!started_) {
            const auto first = piece.find_first_not_of(white_space);
            // Still in the leading white space: a blank piece is dropped for good, not kept as
            // pending.
            if (first == std::string_view::npos) return;
            piece.remove_prefix(first);
            started_ = true;
        }
        const auto last = piece.find_last_not_of(white_space);
        if (last == std::string_view::npos) {
            pending_ += piece;  // written only when more text follows
            return;
        }
        // pending_ goes out first because it stood before this piece; it is counted along with the
        // text and then replaced by this piece's own trailing white space.
        out_ << pending_ << piece.substr(0, last + 1);
        written_ += pending_.size() + last + 1;
        pending_.assign(piece.substr(last + 1));
    }
    std::size_t written() const { return written_; }

private:
    // Not owned: the stream must outlive the writer.
    std::ostream& out_;
    bool started_ = false;
    std::string pending_;  // trailing white space so far
    std::size_t written_ = 0;
};

}  // namespace

std::expected<void, ConverterError> merge_chapter_bodies(
    const std::vector<std::filesystem::path>& chapter_files,
    const std::function<void(std::string_view)>& append) {
    // (?s) lets the dot cross line breaks, and the lazy group stops at the first "</body>".
    // Matching is case-sensitive, so "<BODY>" does not count as a body.
    static const RE2 body_pattern("(?s)<body[^>]*>(.*?)</body>");
    for (std::size_t i = 0; i < chapter_files.size(); ++i) {
        auto text = quirevane::common::read_utf8_file(chapter_files[i]);
        // An unreadable file ends the whole merge, unlike a file without a body, but the pieces
        // already appended stay with the caller.
        if (!text) return std::unexpected(file_error("Failed to read chapter file: " + text.error()));
        re2::StringPiece body;
        if (!RE2::PartialMatch(*text, body_pattern, &body)) {
            engine_logger(log_target)
                ->warn("Could not extract body from chapter file: {}", chapter_files[i].string());
            continue;
        }
        // The view points into `text`, which dies at the end of this round, so `append` must use
        // or copy it before returning.
        append(std::string_view(body.data(), body.size()));
        if (i + 1 < chapter_files.size()) append("\n<hr />\n");
    }
    return {};
}

std::expected<std::string, ConverterError> convert_multiple_html_to_epub(
    const std::vector<std::filesystem::path>& chapter_files, const std::string& title,
    const std::string& output_file_name, const ConversionConfig& config) {
    const auto log = engine_logger(log_target);
    log->info("Starting convert_multiple_html_to_epub with {} files", chapter_files.size());
    if (chapter_files.empty()) return std::unexpected(file_error("No HTML inputs provided"));
    const std::filesystem::path temp_dir = chapter_files.front().parent_path();
    // A bare file name such as "a.html" has no parent path and is refused here.
    if (temp_dir.empty()) return std::unexpected(file_error("Could not get parent directory"));
    log->info("Temp directory: {}", temp_dir.string());
    const std::filesystem::path merged_path = temp_dir / "content.html";
    log->info("Merging chapters into: {}", merged_path.string());

    // Written as the chapters are read, so the merged body is never held whole.
    const std::string head = fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n    <meta charset=\"UTF-8\">\n"
        "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
        "    <title>{}</title>\n</head>\n<body>\n    ",
        escape_html_text(title));
    constexpr std::string_view tail = "\n</body>\n</html>";
    std::size_t document_size = 0;
    {
        // Binary mode keeps "\n" as one byte on every platform, so the size added up below matches
        // the file. A failed open shows up in the stream check after the tail.
        std::ofstream out(merged_path, std::ios::binary | std::ios::trunc);
        out << head;
        TrimmedBodyWriter body(out);
        auto merged =
            merge_chapter_bodies(chapter_files, [&](std::string_view piece) { body.append(piece); });
        if (!merged) {
            // Closed before removal because Windows does not delete an open file. A removal error
            // is ignored so that the caller gets the read error that caused it.
            out.close();
            std::error_code ignored;
            std::filesystem::remove(merged_path, ignored);
            return std::unexpected(merged.error());
        }
        out << tail;
        // Closing flushes the buffer and can itself fail, for instance on a full disk, hence the
        // second check. EIO stands in when errno is 0, so the message never reports success.
        if (out) out.close();
        if (!out)
            return std::unexpected(file_error("Failed to write merged HTML file: " +
                                              std::generic_category().message(errno != 0 ? errno : EIO)));
        document_size = head.size() + body.written() + tail.size();
    }
    log->info("Merged {} chapter files into: {} (size: {} bytes, {} KB)", chapter_files.size(),
              merged_path.string(), document_size, document_size / 1024);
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
    EpubOptions book_options = fixed_options();
    book_options.creator = std::string(quirevane::common::trim_white_space(config.author));
    // The steady clock keeps the measured time right even if the system time is changed meanwhile.
    const auto started = std::chrono::steady_clock::now();
    auto result = generate_epub_from_markdown(markdown_file_path, title, output_file_name, include_math_css,
                                              config.output_dir, book_options);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    log->info("EPUB generation completed in {:.2f} seconds", elapsed.count());
    return result;
}

}  // namespace converter_core
