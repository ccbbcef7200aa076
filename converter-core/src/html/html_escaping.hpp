#pragma once

// Escaping of text for HTML and XHTML content and attribute values.

#include <string>
#include <string_view>

namespace converter_core {

// "&", "<" and ">" become "&amp;", "&lt;" and "&gt;"; nothing else changes (quotes stay).
std::string escape_html_text(std::string_view text);

// As escape_html_text, and '"' becomes "&quot;": for attribute values.
std::string escape_html_attribute(std::string_view text);

}  // namespace converter_core
