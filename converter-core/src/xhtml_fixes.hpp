#pragma once

// Repairs that make rendered chapter HTML well-formed XHTML.

#include <array>
#include <string>
#include <string_view>

namespace converter_core {

inline constexpr std::array<std::string_view, 7> STRIPPED_ATTRIBUTES = {
    "loading", "decoding", "sizes", "srcset", "crossorigin", "referrerpolicy", "fetchpriority"};

inline constexpr std::array<std::string_view, 15> VOID_ELEMENTS = {
    "img", "br",    "hr",     "input", "meta",   "link",  "area", "base",
    "col", "embed", "keygen", "param", "source", "track", "wbr"};

// Keeps tab, line feed, carriage return, U+0020-U+D7FF, U+E000-U+FFFD and U+10000 and above.
std::string strip_invalid_xml_chars(std::string_view text);

// Removes the attributes above and data attributes from start tags, drops end tags of void
// elements and self-closes their start tags.
std::string fix_xhtml(std::string_view html);

}  // namespace converter_core
