#pragma once

// The <foreignObject> of an SVG picture, which readers show as a page (diagram tools write their
// labels so): what it holds is kept sanitised as a chapter's own XHTML is, so that its words show.

#include <libxml/tree.h>

#include <functional>
#include <string_view>

namespace converter_core {

// Whether the element is an SVG <foreignObject>, spelt as readers read it (names are matched
// with their case: "ForeignObject" is no element readers show).
bool is_foreign_object(const xmlNode* element);

// Whether the picture holds a <foreignObject>: its style sheets style the XHTML inside too.
bool holds_foreign_object(const xmlDoc* picture);

// Whether a sheet of a picture that holds a <foreignObject> keeps the property: a drawn one, or
// one that lays out or colours the text and boxes of its XHTML (margins, alignment, line height,
// backgrounds and borders), which SVG elements do not paint.
bool is_kept_in_labelled_sheet(std::string_view property);

// Replaces what the <foreignObject> holds by the same content made safe: parsed as chapter
// content, without what could run (see html/xhtml_fixes.hpp), without references out of the
// picture (addresses but fragments and embedded rasters within the pixel bound, style that loads
// from elsewhere, media elements) and without the paint effects only readers draw (filters,
// shadows, blends, masks, animations and transitions), which the drawing engine, leaving the
// <foreignObject> undrawn, could not measure. The XHTML elements declare their namespace; an SVG
// drawing inside is given to `clean_svg`, which cleans it as any picture. A width or height the
// <foreignObject> lacks is written 0, which readers take it to be and a book's checker wants.
void sanitise_foreign_object_content(xmlNode* foreign_object, const std::function<void(xmlNode*)>& clean_svg);

}  // namespace converter_core
