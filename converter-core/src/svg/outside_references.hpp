#pragma once

// References of an SVG picture that reach outside it: what the sanitiser keeps of addresses and
// style text, in SVG elements and in the XHTML a <foreignObject> holds alike.

#include <string>
#include <string_view>

namespace converter_core {

// The address as a reader's URL parser reads it: without the blanks and control characters
// around it, and without tabs and line breaks anywhere.
std::string address_as_read(std::string_view value);

// A reference to a fragment of the same picture, or (on an <image>, or an XHTML <img>, named by
// `element`) an embedded PNG, JPEG or GIF picture within the pixel bound of stored pictures.
bool is_allowed_reference(std::string_view element, std::string_view value);

// A style that loads something: url() pointing elsewhere, or an import, however escaped.
bool loads_from_outside(std::string_view style);

}  // namespace converter_core
