#pragma once

#include <string>
#include <string_view>

#include "engine/dom/dom.hpp"

namespace converter_core {

// Whether an attribute value is an address that could run: its scheme, lower-cased and with
// white space and control characters taken out, is javascript: or vbscript:, or data: for
// anything but a PNG, GIF, JPEG or WebP picture.
bool is_active_url(std::string_view value);

// Takes what could run out of a parsed tree, below `scope`: <script>, <iframe>, <object>,
// <embed> and <form> with their content, SVG animations that set an address, event-handler
// attributes (on...) and address attributes whose value is an active URL. Values are judged as
// parsed, that is after character references are decoded.
void remove_active_content(dom::Node& scope);

// The HTML text parsed as body content, without what could run, written back as HTML.
std::string remove_active_content(std::string_view html);

}  // namespace converter_core
