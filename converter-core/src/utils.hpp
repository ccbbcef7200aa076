#pragma once

// Text helpers the engine applies to titles, file-name parts and HTML fragments.

#include <string>
#include <string_view>

namespace converter_core {

// "&", "<" and ">" become "&amp;", "&lt;" and "&gt;"; nothing else changes (quotes stay).
std::string escape_html_text(std::string_view text);

// As escape_html_text, and '"' becomes "&quot;": for attribute values.
std::string escape_html_attribute(std::string_view text);

// The stem of a book's file name: letters, digits, spaces, "-" and "_" stay, every other
// character becomes "_", then white space is trimmed from both ends. May be empty.
std::string safe_name(std::string_view title);

// A caller's prefix made safe inside a file name: the characters file names forbid and control
// characters become "_", then dots are trimmed from both ends. May be empty.
std::string sanitize_file_stem(std::string_view stem);

// Renumbers h0..h9 tags by the ascending order of the levels present: 3, 4, 5, then 6.
std::string relevel_headings(std::string_view html);

// Removes the readable-article wrappers (main tags, the page id), source sets and empty named
// anchors, and turns "&amp;" into "&" inside img src values.
std::string clean_readability_html(std::string_view html);

}  // namespace converter_core
