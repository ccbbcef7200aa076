#pragma once

// What of an SVG picture the drawing engine (librsvg) paints the way readers paint it: the
// elements, attributes and CSS properties the sanitiser keeps, with the placement and rendering
// hints readers honour at no work of their own (baselines, non-scaling strokes, text fitted to a
// length, transform origins). Everything else goes: effects only readers paint (CSS effects from
// outside SVG such as text shadows, backdrop filters, animations), what only the engine paints,
// and what nobody paints (editor namespaces, enable-background, layout properties of HTML), so
// that the draw that measures a picture does the reader's work and a book shows the picture that
// was measured. Names are lower case.

#include <string>
#include <string_view>

namespace converter_core {

// Whether the SVG element is kept, with what it holds; an unknown one goes with its content,
// which readers do not show either. <textPath> is kept, though the engine leaves its text
// undrawn, since its words are the picture's.
bool is_drawn_element(std::string_view element);

// Whether the CSS property is kept, in a style attribute, a style sheet or as a presentation
// attribute.
bool is_drawn_property(std::string_view property);

// Whether an attribute without a namespace is kept: a drawn property the engine reads as an
// attribute, or what places, shapes, refers to or names what is drawn.
bool is_drawn_attribute(std::string_view attribute);

// The style text (a style attribute's declarations, or a style sheet) with only the declarations
// of drawn properties, however their names are escaped; selectors, at-rules and the rest as
// written.
std::string with_only_drawn_declarations(std::string_view style);

// The style text with only the declarations of the properties `is_kept` keeps (given the name
// lower-cased, its escapes decoded), the rest as with_only_drawn_declarations.
std::string with_only_declarations_of(std::string_view style, bool (*is_kept)(std::string_view property));

}  // namespace converter_core
