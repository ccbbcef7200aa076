#pragma once

// HTML to Markdown over the engine's DOM: the page's plain structure (headings, paragraphs,
// lists, tables, links, images, emphasis, code) in CommonMark with the GFM table, strikethrough
// and task-list forms. Scripts, styles, forms and embedded objects are dropped; markup Markdown
// cannot express keeps only its text. Text is escaped so that nothing in it reads as Markdown
// (braces included, so a heading's text is never taken for an attribute block).

#include <string>
#include <string_view>

namespace converter_core {

std::string html_to_markdown(std::string_view html);

}  // namespace converter_core
