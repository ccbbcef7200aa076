#pragma once

// The fixed list of HTML elements that Markdown cannot express but a book keeps: the
// HTML-to-Markdown converter writes them as raw tags, and the renderer lets through raw tags of
// this list only, with the attributes allowed here; nothing else of a page's raw HTML.

#include <string>
#include <string_view>

#include "engine/dom/dom.hpp"
#include "engine/epub/epub_documents.hpp"

namespace converter_core {

// sup, sub, q, abbr, cite, small, mark, u, s, ins, kbd, var, samp, ruby with its rt and rp, and
// em, strong, del where delimiters would not read back.
bool is_passthrough_inline(std::string_view tag);
// figure, figcaption, dl, dt, dd.
bool is_passthrough_block(std::string_view tag);
// The presentation elements of MathML below <math>.
bool is_passthrough_formula(std::string_view tag);

// The element's lang attribute when it is a language tag and its dir attribute when it names a
// direction ("ltr", "rtl", "auto"); each empty otherwise. A block with a language or a direction
// is kept as a <div> with only these (lang also as xml:lang).
TextLanguage block_language(const dom::Node& element);

// The element's allowed attributes as start-tag text (" title=\"...\""), values escaped.
std::string passthrough_attributes(const dom::Node& element);

// Whether raw HTML is exactly one start or end tag of the list with allowed attributes only.
bool is_passthrough_tag(std::string_view raw_html);

}  // namespace converter_core
