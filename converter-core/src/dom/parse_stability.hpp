#pragma once

// Whether a tree that was changed after parsing would come back the same from its own HTML.
// Moving and renaming elements can give shapes the HTML parser never builds (a table cell
// outside a table, a block inside a paragraph); parsing the serialised text again rebuilds them.

#include "engine/dom/dom.hpp"

namespace converter_core::dom {

// False when something below `root` has a shape the parser would rebuild: a table part outside
// its table, a paragraph holding an element that ends it, a link inside a link, or nesting
// deeper than the parser's depth bound. True means the HTML of `root` parses back to an equal
// tree for every shape this knows of.
bool parses_back_unchanged(const Node& root);

}  // namespace converter_core::dom
