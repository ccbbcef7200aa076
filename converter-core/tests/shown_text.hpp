#pragma once

// The text the Markdown reader shows for a Markdown text: its HTML without tags, references
// unescaped.

#include <re2/re2.h>

#include <string>
#include <string_view>

#include "engine/html/html_entities.hpp"
#include "engine/markdown/markdown_renderer.hpp"

namespace converter_core::testing {

inline std::string shown_text(std::string_view markdown) {
    std::string html = render_markdown(markdown, RawHtml::Keep);
    static const RE2 tags("<[^>]*>");
    RE2::GlobalReplace(&html, tags, "");
    return unescape_html_entities(html);
}

}  // namespace converter_core::testing
