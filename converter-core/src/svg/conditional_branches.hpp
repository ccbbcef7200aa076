#pragma once

// The conditions of SVG elements as readers evaluate them: requiredExtensions holds when it names
// only the XHTML and MathML namespaces (or the book's own, which reading systems know),
// requiredFeatures always holds (readers no longer read it), and systemLanguage depends on the
// reader's language. A <switch> shows the first of its SVG children whose conditions hold.

#include <libxml/tree.h>

namespace converter_core {

// Whether readers may show the element by its conditions; those that always hold are taken off
// it, so that the drawing engine, which holds no extension, decides as readers do.
bool shown_by_its_conditions(xmlNode* element);

// Keeps of the <switch>'s children those a reader may pick: up to and with the first SVG child
// whose conditions hold whatever the reader's language, without those whose conditions never
// hold, and without children of other namespaces, which no reader picks.
void keep_branches_readers_pick(xmlNode* switch_element);

}  // namespace converter_core
