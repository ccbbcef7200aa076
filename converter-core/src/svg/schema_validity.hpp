#pragma once

// A cleaned SVG picture made to conform to the SVG schema epubcheck applies
// (svg/schema_attributes.hpp), as readers show it.

#include <libxml/tree.h>

namespace converter_core {

// Element and attribute names take the schema's case (a lower-case viewBox, linearGradient). An
// attribute the element may not carry, or whose value the schema refuses, goes; a presentation
// attribute among them becomes a declaration of the element's style instead, where that style
// does not declare it already and no rule of the picture's style sheets names the property (a rule
// would lose to the style), or where it paints on the element all the same (inherited by what
// the element holds or shows). A `transform` on a gradient or pattern becomes its own transform
// attribute. A role keeps its first token the element may take with the ARIA attributes it
// carries, and an ARIA attribute its role does not allow goes. An element without an attribute it
// must carry gets it where readers read it from the element's style or a style sheet may give it,
// or where its default is what readers use without it (a stop's offset); else it paints nothing
// (a path without d, a rect without a size) and goes.
void conform_to_svg_schema(xmlNode* root);

}  // namespace converter_core
