#pragma once

// The XHTML of diagram labels made valid for a book's checker without changing what readers show:
// drawing tools write HTML that browsers take but XHTML's content model refuses.

#include <libxml/tree.h>

namespace converter_core {

// Below `parent`: a <font> becomes a <span> whose style says what its color, face and size said;
// a <span> that holds a block (mermaid writes <span><p>label</p></span>) becomes a <div> shown
// inline, as the <span> was.
void make_label_markup_valid(xmlNode* parent);

}  // namespace converter_core
