/*
 * Builds an EPUB from HTML chapter files by taking each body through Markdown and back, which
 * reduces foreign markup to what the Markdown writer and renderer produce. generate_epub_from_html
 * opens the package, then reads the files in parallel, taking picture references, title and
 * language from the raw text and the content from normalized_chapter_html. That function rewrites
 * underlined headings between the two conversions, leaving fenced code alone. The results are put
 * together in list order before the package is finished.
 */
#include <re2/re2.h>

#include "common/text_file.hpp"
#include "common/utf8_text.hpp"
#include "engine/engine_log.hpp"
#include "engine/epub/epub_generator.hpp"
#include "engine/html/html_entities.hpp"
#include "engine/html/xhtml_fixes.hpp"
#include "engine/markdown/html_to_markdown.hpp"
#include "engine/markdown/markdown_renderer.hpp"
#include "engine/parallel_for.hpp"
#include "engine/regex_text.hpp"

namespace converter_core {
namespace {

// Rewrites a line underlined by three or more "=" or "-" as a "#" or "##" heading: "Title" above
// "===" becomes "# Title". Shorter underlines are left to the Markdown renderer. The text must
// hold no fenced code, where such lines are content.
std::string apply_setext_rules(std::string_view text) {
    static const RE2 level_one("(?m)^(.+)\\n={3,}" + unicode_space() + "*$");
    static const RE2 level_two("(?m)^(.+)\\n-{3,}" + unicode_space() + "*$");
    std::string out(text);
    if (level_one.ok()) {
        out = replace_all(out, level_one, [](const std::vector<std::string_view>& groups) {
            return "# " + std::string(groups[1]);
        });
    }
    if (level_two.ok()) {
        out = replace_all(out, level_two, [](const std::vector<std::string_view>& groups) {
            return "## " + std::string(groups[1]);
        });
    }
    return out;
}

// The fence that opens a fenced code block on this line ("```" or "~~~", three or more), if any.
std::string_view opening_fence(std::string_view line) {
    std::size_t indent = 0;
    while (indent < line.size() && indent < 3 && line[indent] == ' ') ++indent;
    // At most three spaces are skipped, so a line indented by four still starts with a space and
    // opens no fence.
    line.remove_prefix(indent);
    if (line.empty() || (line[0] != '`' && line[0] != '~')) return {};
    std::size_t run = 0;
    while (run < line.size() && line[run] == line[0]) ++run;
    if (run < 3) return {};
    // A backtick after the opening run makes the line inline code, as in "```a```"; tildes have no
    // such rule.
    if (line[0] == '`' && line.substr(run).find('`') != std::string_view::npos) return {};
    return line.substr(0, run);
}

bool closes_fence(std::string_view line, std::string_view fence) {
    std::size_t indent = 0;
    while (indent < line.size() && indent < 3 && line[indent] == ' ') ++indent;
    line.remove_prefix(indent);
    std::size_t run = 0;
    while (run < line.size() && line[run] == fence[0]) ++run;
    // The closing run may be longer than the opening one but not shorter, and only white space may
    // follow: "````" closes "```", while "```cpp" does not. The fence must not be empty, as its
    // first character is read above.
    if (run < fence.size()) return false;
    return line.substr(run).find_first_not_of(" \t\r") == std::string_view::npos;
}

// The lang and dir of the chapter file's body start tag.
TextLanguage chapter_language(std::string_view text) {
    static const RE2 body_tag("<body([^>]*)>");
    // The name must follow white space or start the text, so "xml:lang" is not taken for "lang".
    static const RE2 lang_attribute("(?:^|\\s)lang=\"([^\"]*)\"");
    static const RE2 dir_attribute("(?:^|\\s)dir=\"([^\"]*)\"");
    TextLanguage language;
    std::string attributes;
    if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), body_tag, &attributes))
        return language;
    RE2::PartialMatch(attributes, lang_attribute, &language.lang);
    RE2::PartialMatch(attributes, dir_attribute, &language.dir);
    return language;
}

}  // namespace

std::string normalized_chapter_html(std::string_view text) {
    static const RE2 body_pattern("(?s)<body[^>]*>(.*?)</body>");
    static const RE2 separator_paragraph("(?s)<p>" + unicode_space() + "*[=\\x2D]{3,}" + unicode_space() +
                                         "*</p>");
    re2::StringPiece body;
    std::string_view content = text;
    if (RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), body_pattern, &body)) {
        // The match points into the caller's text, so nothing is copied. A text without a body
        // element is converted whole.
        content = std::string_view(body.data(), body.size());
    }
    // The HTML parser would turn characters XML forbids into U+FFFD; they are dropped instead.
    const std::string markdown =
        normalize_setext_headings(html_to_markdown(strip_invalid_xml_chars(content)));
    // html_to_markdown writes figures, definition lists and formulas as HTML tags within the
    // Markdown, so the raw HTML mode given here bears on whether they survive.
    std::string html = render_markdown(markdown, RawHtml::Listed);
    // Removes paragraphs made up of nothing but a separator line, such as "<p>-----</p>".
    if (separator_paragraph.ok()) html = delete_all(html, separator_paragraph);
    return fix_xhtml(strip_invalid_xml_chars(html));
}

std::string html_chapter_title(std::string_view html, const std::filesystem::path& path) {
    static const RE2 title_pattern("<title>([^<]*)</title>");
    std::string title;
    if (RE2::PartialMatch(re2::StringPiece(html.data(), html.size()), title_pattern, &title)) {
        return decode_markup_references(title);
    }
    const std::string stem = path.filename().empty() ? std::string() : path.stem().string();
    // A file name can hold bytes that are not UTF-8, which the book's XML could not carry.
    // Otherwise "ch01.html" gives "ch01".
    if (stem.empty() || !quirevane::common::is_valid_utf8(stem)) return "Chapter";
    return stem;
}

std::string normalize_setext_headings(std::string_view markdown) {
    // Runs of lines outside fenced code are rewritten; fences and their content stay as they are.
    std::vector<std::pair<bool, std::string>> segments;  // is code, lines joined by line feeds
    auto add = [&](bool code, std::string_view line) {
        // Neighbouring lines of one kind share a segment, so a heading and its underline reach the
        // rules together, but a closing fence above "---" is never taken for a heading.
        if (!segments.empty() && segments.back().first == code) {
            segments.back().second += '\n';
            segments.back().second += line;
        } else {
            segments.emplace_back(code, std::string(line));
        }
    };
    std::string_view fence;
    std::size_t start = 0;
    while (true) {
        const auto end = markdown.find('\n', start);
        const std::string_view line =
            markdown.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!fence.empty()) {
            add(true, line);
            // The closing line is stored as code before the fence is cleared, so it is not tested
            // as an opening one. A fence left open runs to the end of the text.
            if (closes_fence(line, fence)) fence = {};
        } else if (std::string_view opened = opening_fence(line); !opened.empty()) {
            add(true, line);
            fence = opened;
        } else {
            add(false, line);
        }
        // The check comes after the line is added, so text ending in a line feed yields a last
        // empty line and keeps that line feed.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += '\n';
        out += segments[i].first ? segments[i].second : apply_setext_rules(segments[i].second);
    }
    return out;
}

std::expected<std::string, ConverterError> generate_epub_from_html(
    const std::vector<std::filesystem::path>& chapter_files, const std::string& title,
    const std::string& output_file_name, const std::filesystem::path& output_dir,
    const EpubOptions& options) {
    if (chapter_files.empty()) return std::unexpected(file_error("No HTML inputs provided"));
    const std::filesystem::path image_base_dir = chapter_files.front().parent_path();
    // A bare file name has no parent path and ends here. Pictures of all the chapters are looked
    // up from the first file's folder.
    if (image_base_dir.empty()) return std::unexpected(file_error("Could not get HTML file directory"));

    auto package = EpubPackage::open(title, false, options, output_dir, output_file_name);
    if (!package) return std::unexpected(package.error());

    // Each file is read, scanned for pictures and normalised on its own, side by side, and its
    // text dropped then; the first file in list order that cannot be read ends the book.
    const std::size_t count = chapter_files.size();
    // Sized before the parallel loop: each run writes only the slots of its own index, so no lock
    // is needed.
    std::vector<EpubChapter> chapters(count);
    std::vector<ImageReferences> file_references(count);
    std::vector<std::optional<std::string>> read_errors(count);
    parallel_for(count, [&](std::size_t i) {
        auto text = quirevane::common::read_utf8_file(chapter_files[i]);
        if (!text) {
            read_errors[i] = std::move(text.error());
            return;
        }
        file_references[i].add_from(*text);
        chapters[i] = {html_chapter_title(*text, chapter_files[i]), normalized_chapter_html(*text), 1,
                       chapter_language(*text)};
    });
    for (const auto& error : read_errors) {
        if (error) return std::unexpected(file_error("Failed to read HTML file: " + *error));
    }
    ImageReferences references;
    for (const auto& found : file_references) {
        // Merging in list order keeps the order of the pictures independent of which file was
        // finished first.
        for (const auto& reference : found.in_order()) references.add(reference);
    }
    file_references.clear();
    return package->finish(std::move(chapters), collect_image_resources(image_base_dir, references));
}

}  // namespace converter_core
