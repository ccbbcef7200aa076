#pragma once

// The closed list of what the drawing count models (svg_drawing_cost): the SVG elements, the
// attributes and CSS properties with the forms of value the count reads as a reader reads them,
// and the selectors of a picture's own style sheet. A picture that holds anything off the list
// is not counted but drawn once into a PNG, since a count is a bound only over what it models.

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>

namespace converter_core {

// Why the sanitised picture below `root` holds something off the list ("the property
// text-shadow", "the value 2em of stroke-dasharray", "the selector rect:hover"), or nothing when
// everything in it is on the list. Elements of namespaces other than SVG are not looked at:
// the sanitiser has taken them out.
std::optional<std::string> off_the_drawing_list(const xmlNode* root);

}  // namespace converter_core
