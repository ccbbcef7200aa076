/*
 * Marks headings in joined Markdown by text, not by position. mark_chapter_headings takes the
 * heading that opens each page, puts it in the cleaned form of the joined text and hands the list
 * to inject_chapter_markers. That function counts how often each heading line may become a chapter
 * start, then walks the text once and spends the counts from the top down. rewrite_heading_line
 * edits the attribute block of each heading met, while other lines and the line ends are copied as
 * they stand.
 */
#include "engine/pdf/chapter_headings.hpp"

#include <algorithm>
#include <unordered_map>

#include "engine/engine_log.hpp"
#include "engine/pdf/code_ranges.hpp"
#include "engine/pdf/markdown_cleanup.hpp"
#include "engine/pdf/text_lines.hpp"

namespace converter_core::pdf {
namespace {

const std::string log_target = "quirevane::pdf::pdf";

// Quotes are not regarded: title="a b" gives two entries. They stay neighbours because new entries
// go to the end, and join_entries sets them together again with one space.
std::vector<std::string> split_entries(std::string_view text) {
    std::vector<std::string> entries;
    for (const auto piece : split_at_white_space(text)) entries.emplace_back(piece);
    return entries;
}

std::string join_entries(const std::vector<std::string>& entries) {
    std::string joined;
    for (const auto& entry : entries) joined += (joined.empty() ? "" : " ") + entry;
    return joined;
}

bool contains(const std::vector<std::string>& entries, std::string_view entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// White space cut from the end of the line is put back after the attribute block, so the block
// comes before it. A chapter start turns "## One {.unlisted #a}" into "## One {#a .chapter-marker
// epub-type="chapter"}".
std::string rewrite_heading_line(std::string_view body, bool chapter_start) {
    const std::string_view content = trim_end(body);
    const std::string_view rest = body.substr(content.size());
    std::string_view head = content;
    std::optional<std::vector<std::string>> entries;
    // An escaped "{" ("Sets \{a\}") is a character of the title, as the reader takes it.
    if (content.ends_with('}')) {
        // The last "{" counts, so in "# A {b} {.x}" the "{b}" stays in the title.
        const std::size_t open = content.rfind('{');
        if (open != std::string_view::npos && !is_backslash_escaped(content, open)) {
            head = trim_end(content.substr(0, open));
            // The length leaves out both braces: in "# A {.x}" the size is 8 and the brace is at
            // 4, so two characters, ".x", are taken.
            entries = split_entries(content.substr(open + 1, content.size() - open - 2));
        }
    }
    std::string line;
    if (chapter_start) {
        std::vector<std::string> list = entries.value_or(std::vector<std::string>{});
        remove_heading_hide_attrs(list);
        if (!contains(list, ".chapter-marker")) list.emplace_back(".chapter-marker");
        // An epub-type the heading already has, whatever its value, is kept and no second one is
        // added.
        if (std::none_of(list.begin(), list.end(),
                         [](const auto& entry) { return entry.starts_with("epub-type="); }))
            list.emplace_back("epub-type=\"chapter\"");
        line = std::string(head) + " {" + join_entries(list) + "}";
    } else if (entries) {
        // The entries already there stay, and a heading that has ".unlisted" does not get it
        // twice.
        if (!contains(*entries, ".unlisted")) entries->emplace_back(".unlisted");
        line = std::string(head) + " {" + join_entries(*entries) + "}";
    } else {
        line = std::string(content) + " {.unlisted}";
    }
    line += rest;
    return line;
}

// The number of "#" signs when the Markdown reader takes the text (a line without its
// indentation) for an ATX heading: one to six signs, then a space, a tab or the end.
std::size_t atx_signs(std::string_view text) {
    // A text of signs alone has no other character to find, so the search result is capped at the
    // text's size.
    const std::size_t signs = std::min(text.find_first_not_of('#'), text.size());
    if (signs == 0 || signs > 6) return 0;
    if (signs < text.size() && text[signs] != ' ' && text[signs] != '\t') return 0;
    return signs;
}

bool is_fence(std::string_view text) {
    return text.starts_with("```") || text.starts_with("~~~");
}

// Up to three spaces of indentation; more, or a tab, make the line indented code.
std::optional<std::string_view> without_indentation(std::string_view line) {
    const std::size_t spaces = std::min(line.find_first_not_of(' '), line.size());
    if (spaces > 3 || (spaces < line.size() && line[spaces] == '\t')) return std::nullopt;
    return line.substr(spaces);
}

}  // namespace

std::optional<MarkdownHeading> parse_markdown_heading(std::string_view line) {
    const std::string_view text = trim(line);
    const std::size_t signs = atx_signs(text);
    // Level six is refused here although atx_signs accepts it: "###### Note" gives no
    // MarkdownHeading, yet inject_chapter_markers still marks it as unlisted.
    if (signs == 0 || signs > 5) return std::nullopt;
    const std::string_view title = trim(text.substr(signs));
    if (title.empty()) return std::nullopt;
    return MarkdownHeading{std::string(text), std::string(title), static_cast<int>(signs)};
}

std::optional<MarkdownHeading> page_first_heading(const OcrPageInput& page) {
    for (const auto line : split_lines(trim(page.markdown))) {
        if (trim(line).empty()) continue;
        // The first line with text settles the answer. A paragraph or a level 4 heading there ends
        // the search, even if a level 1 heading follows.
        auto heading = parse_markdown_heading(trim(line));
        if (heading && heading->level <= 3) return heading;
        return std::nullopt;
    }
    return std::nullopt;
}

void remove_heading_hide_attrs(std::vector<std::string>& entries) {
    std::erase_if(entries, [](const std::string& entry) {
        return entry == ".unlisted" || entry == "style=\"display:none\"";
    });
}

// If "# Notes" is listed once but stands twice in the text, the first place becomes the chapter
// start and the second gets ".unlisted".
std::string inject_chapter_markers(std::string_view markdown, const std::vector<MarkdownHeading>& headings) {
    if (headings.empty()) return std::string(markdown);
    // The keys are views into the lines of `headings`, which must stay unchanged while the map is
    // in use.
    std::unordered_map<std::string_view, std::size_t> quota;
    for (const auto& heading : headings) ++quota[heading.line];
    std::string output;
    output.reserve(markdown.size() + 64 * headings.size());
    std::size_t start = 0;
    bool in_fence = false;
    while (start < markdown.size()) {
        const std::size_t feed = markdown.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? markdown.size() : feed;
        const std::string_view body = markdown.substr(start, end - start);
        const std::string_view text = trim(body);
        const auto unindented = without_indentation(body);
        const bool fence = unindented && is_fence(*unindented);
        // The untrimmed line decides about indentation, since trimming would make indented code
        // look like a heading. A lone "#" is shorter than two characters and is copied unchanged,
        // while a lone "##" is marked.
        const bool heading = !in_fence && !fence && unindented && text.size() >= 2 && atx_signs(text) > 0;
        if (fence) in_fence = !in_fence;
        if (!heading) {
            output += body;
        } else {
            const auto found = quota.find(text);
            const bool chapter_start = found != quota.end() && found->second > 0;
            // Each use lowers the count, so a heading that opens two pages can start at most two
            // chapters.
            if (chapter_start) --found->second;
            output += rewrite_heading_line(body, chapter_start);
        }
        // A last line without a line feed gets none, which keeps the end of the text as it was.
        if (feed == std::string_view::npos) break;
        output += '\n';
        start = feed + 1;
    }
    return output;
}

std::string mark_chapter_headings(std::string_view markdown, const std::vector<OcrPageInput>& pages,
                                  bool enable_heading_correction) {
    const auto log = engine_logger(log_target);
    if (!enable_heading_correction) {
        log->debug("Heading correction disabled in configuration; skipping chapter markers");
        return std::string(markdown);
    }
    std::vector<MarkdownHeading> headings;
    for (const auto& page : pages) {
        auto heading = page_first_heading(page);
        if (!heading) continue;
        // The joined text went through the HTML clean-up; the heading is looked up in that form.
        heading->line = std::string(trim(replace_html_tags(heading->line)));
        headings.push_back(std::move(*heading));
    }
    // Returning here also leaves the other headings without ".unlisted"; they are marked only when
    // at least one chapter start is known.
    if (headings.empty()) {
        log->warn("No page-first H1-H3 headings found; skipping chapter markers");
        return std::string(markdown);
    }
    log->info("Injecting chapter markers for {} page-first headings", headings.size());
    return inject_chapter_markers(markdown, headings);
}

}  // namespace converter_core::pdf
