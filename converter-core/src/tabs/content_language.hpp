#pragma once

// The language and writing direction a tab's content shows, so that its chapter is laid out as
// the tab was: the reader's extract of a page keeps neither the page's lang nor its dir.

#include "engine/dom/dom.hpp"
#include "engine/epub/epub_documents.hpp"

namespace converter_core {

// The lang and dir named by the elements that hold the whole content (the innermost one naming
// each wins); without a named direction, "rtl" when the content's text has more letters of
// right-to-left scripts than of left-to-right ones, else none. The direction is taken off those
// elements, since the chapter sets the whole content in it once.
TextLanguage take_tab_content_language(dom::Node& root);

}  // namespace converter_core
