/*
 * Turns a Markdown file into an EPUB. The text is rendered to top-level blocks, the blocks are
 * gathered into chapters, and each chapter's HTML is repaired as XHTML before it goes to the
 * package with the pictures the chapters refer to. Headings that carry the marker class decide the
 * cuts if there are any; otherwise level 1 headings do. Both ways share one cutting routine and
 * differ in the rules they pass it for start, title and level.
 */
#include <algorithm>

#include "common/text_file.hpp"
#include "engine/engine_log.hpp"
#include "engine/epub/epub_generator.hpp"
#include "engine/html/xhtml_fixes.hpp"
#include "engine/markdown/markdown_renderer.hpp"

namespace converter_core {
namespace {

const std::string log_target = "converter_core::epub_generator";
constexpr std::string_view chapter_marker = "chapter-marker";

// The renderer fills `heading` for top-level headings only, so a marked heading inside a quote or
// a list starts no chapter.
bool has_marker(const MarkdownBlock& block) {
    return block.heading && std::find(block.heading->classes.begin(), block.heading->classes.end(),
                                      chapter_marker) != block.heading->classes.end();
}

// Markdown books carry the pipeline's own raw HTML (formula images), so it is kept; what could
// run is removed by the renderer.
std::vector<MarkdownBlock> parse_blocks(std::string_view markdown) {
    return render_markdown_blocks(markdown, RawHtml::Keep);
}

// Cuts the top-level blocks into chapters at the blocks `starts` picks; `title_of` names a chapter
// from its opening block (nullptr for text before the first cut) and its 1-based position.
template <typename Starts, typename Title, typename Level>
std::vector<EpubChapter> cut_chapters(const std::vector<MarkdownBlock>& blocks, Starts starts, Title title_of,
                                      Level level_of) {
    std::vector<EpubChapter> chapters;
    const MarkdownBlock* opening = nullptr;
    std::string html;
    // Turns true at the first block and stays true; it keeps `close` from adding an empty chapter
    // when the first block is itself a start, or when there are no blocks.
    bool open = false;
    auto close = [&] {
        if (!open) return;
        // The size is read before the new chapter is added, so positions start at 1. Text before
        // the first cut takes position 1 and moves the first real heading to 2.
        chapters.push_back({title_of(opening, chapters.size() + 1), fix_xhtml(html), level_of(opening), {}});
        html.clear();
    };
    for (const auto& block : blocks) {
        if (starts(block)) {
            // The finished chapter is named from the old `opening`, so it must be closed before
            // `opening` moves on. The pointer refers into `blocks`, which the callers' temporary
            // keeps alive until the call returns.
            close();
            opening = &block;
        }
        open = true;
        html += block.html;
    }
    close();
    return chapters;
}

}  // namespace

// Text before the first marker becomes a chapter with an empty title at level 1.
std::vector<EpubChapter> split_at_chapter_markers(std::string_view markdown) {
    return cut_chapters(
        parse_blocks(markdown), has_marker,
        [](const MarkdownBlock* opening, std::size_t) {
            return opening ? opening->heading->title : std::string();
        },
        [](const MarkdownBlock* opening) { return opening ? opening->heading->level : 1; });
}

std::vector<EpubChapter> split_markdown_chapters(std::string_view markdown) {
    auto chapters = cut_chapters(
        parse_blocks(markdown),
        [](const MarkdownBlock& block) { return block.heading && block.heading->level == 1; },
        [](const MarkdownBlock* opening, std::size_t position) {
            if (opening && !opening->heading->title.empty()) return opening->heading->title;
            return "Chapter " + std::to_string(position);
        },
        [](const MarkdownBlock*) { return 1; });
    // Only a document without blocks, such as an empty file, gets here; it still yields one
    // chapter.
    if (chapters.empty()) {
        chapters.push_back({"Content", fix_xhtml(render_markdown(markdown, RawHtml::Keep)), 1, {}});
    }
    return chapters;
}

std::expected<std::string, ConverterError> generate_epub_from_markdown(
    const std::filesystem::path& markdown_file_path, const std::string& title,
    const std::string& output_file_name, bool include_math_css, const std::filesystem::path& output_dir,
    const EpubOptions& options) {
    const auto log = engine_logger(log_target);
    auto markdown = quirevane::common::read_utf8_file(markdown_file_path);
    if (!markdown) return std::unexpected(file_error("Failed to read markdown file: " + markdown.error()));
    log->info("Input markdown file size: {} bytes ({} KB)", markdown->size(), markdown->size() / 1024);
    const std::filesystem::path image_base_dir = markdown_file_path.parent_path();
    // A bare file name such as "book.md" has an empty parent path and ends here with an error.
    if (image_base_dir.empty()) return std::unexpected(file_error("Could not get markdown file directory"));

    // These blocks only answer whether a marker exists; the split functions parse the text again.
    const auto blocks = parse_blocks(*markdown);
    const bool marked = std::any_of(blocks.begin(), blocks.end(), has_marker);
    std::vector<EpubChapter> chapters;
    if (marked) chapters = split_at_chapter_markers(*markdown);
    if (chapters.empty()) chapters = split_markdown_chapters(*markdown);
    log->info("Split content into {} chapters", chapters.size());

    auto package = EpubPackage::open(title, include_math_css, options, output_dir, output_file_name);
    if (!package) return std::unexpected(package.error());
    ImageReferences references;
    // References must be gathered before the chapters are moved into the package below.
    for (const auto& chapter : chapters) references.add_from(chapter.html);
    return package->finish(std::move(chapters), collect_image_resources(image_base_dir, references));
}

}  // namespace converter_core
