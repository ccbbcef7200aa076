#pragma once

// pathLength on the shapes where the SVG schema epubcheck applies refuses it (all but <path>):
// readers scale the dash pattern by it, so the pattern is scaled to the shape's own length.

#include <libxml/tree.h>

namespace converter_core {

// For a circle, ellipse, rect, line, polyline or polygon that carries pathLength: its dash array
// and offset (as attributes or in its style) scaled by its drawn length over pathLength, as readers
// draw them, and pathLength gone. A shape whose length or dash values are not plain lengths keeps
// its dash pattern as written.
void scale_dashes_to_drawn_length(xmlNode* shape);

}  // namespace converter_core
