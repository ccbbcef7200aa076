#pragma once

// The language and writing direction a tab's content shows, so that its chapter is laid out as
// the tab was: the reader's extract of a page keeps neither the page's lang nor its dir.

#include "engine/dom/dom.hpp"
#include "engine/epub/epub_documents.hpp"

namespace converter_core {

// The lang and dir named by the elements that hold the whole content (the innermost one naming
// each wins); without a named direction, "rtl" when the content's text has more letters of
// right-to-left scripts than of left-to-right ones, else none.
TextLanguage tab_content_language(const dom::Node& root);

}  // namespace converter_core
