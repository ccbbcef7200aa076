#pragma once

// Repairs that make rendered chapter HTML well-formed XHTML.

#include <array>
#include <string>
#include <string_view>

namespace converter_core {

inline constexpr std::array<std::string_view, 7> STRIPPED_ATTRIBUTES = {
    "loading", "decoding", "sizes", "srcset", "crossorigin", "referrerpolicy", "fetchpriority"};

// Keeps tab, line feed, carriage return, U+0020-U+D7FF, U+E000-U+FFFD and U+10000 and above.
std::string strip_invalid_xml_chars(std::string_view text);

// Parses the HTML text as body content, takes out what could run (see active_content.hpp) and,
// from every element, the attributes above and data attributes that have a value, and writes the
// tree back as well-formed XHTML (void elements self-closed as "<br />").
std::string fix_xhtml(std::string_view html);

}  // namespace converter_core
