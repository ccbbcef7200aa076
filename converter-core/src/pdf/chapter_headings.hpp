#pragma once

// Chapter starts of the joined OCR Markdown: a heading of level 1 to 3 that opens a page starts a
// chapter ({.chapter-marker epub-type="chapter"}); every other heading line is marked
// {.unlisted}.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pdf/ocr_pages.hpp"

namespace converter_core::pdf {

struct MarkdownHeading {
    std::string line;   // trimmed, "#" signs included
    std::string title;  // the text after the signs, trimmed
    int level = 0;      // 1 to 5

    bool operator==(const MarkdownHeading&) const = default;
};

std::optional<MarkdownHeading> parse_markdown_heading(std::string_view line);

// The page's first non-blank line when it is a heading of level 1 to 3.
std::optional<MarkdownHeading> page_first_heading(const OcrPageInput& page);

std::string inject_chapter_markers(std::string_view markdown, const std::vector<MarkdownHeading>& headings);

// Drops the entries ".unlisted" and "style=\"display:none\"", keeping the order of the rest.
void remove_heading_hide_attrs(std::vector<std::string>& entries);

// The chapter step: with heading correction on, the page-first headings of `pages` become chapter
// starts; with it off, or when no page opens with a heading, the Markdown is returned unchanged.
std::string mark_chapter_headings(std::string_view markdown, const std::vector<OcrPageInput>& pages,
                                  bool enable_heading_correction);

}  // namespace converter_core::pdf
