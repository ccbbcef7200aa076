#pragma once

// Markdown to HTML with cmark-gfm: tables, strikethrough, task lists and heading attributes.
// Pipe tables (pipe_table_bound.hpp) and the inline runs the library takes beyond linear time
// (inline_run_bound.hpp) are bounded before the library parses them; documents are parsed beside
// each other without waiting for one another.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace converter_core {

// Whether raw HTML written in the Markdown reaches the output. Omitted, the renderer also
// blanks dangerous link targets; kept, scripts, handlers and javascript: links are removed;
// listed, only the tags of the passthrough list (passthrough_markup.hpp) reach it.
enum class RawHtml : std::uint8_t { Omit, Keep, Listed };

struct MarkdownHeading {
    int level = 1;
    std::string title;  // the heading's text pieces joined (no code, no attribute block)
    std::vector<std::string> classes;
};

// One top-level block of a document and its HTML.
struct MarkdownBlock {
    std::string html;
    std::optional<MarkdownHeading> heading;
};

// Parses the whole text once (so reference links apply everywhere) and renders each top-level
// block on its own; the blocks' html joined is the document's HTML.
std::vector<MarkdownBlock> render_markdown_blocks(std::string_view markdown, RawHtml raw_html);

// The HTML of the whole document.
std::string render_markdown(std::string_view markdown, RawHtml raw_html);

}  // namespace converter_core
