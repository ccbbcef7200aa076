#pragma once

// Texts of an SVG picture as a reader compares them.

#include <string>
#include <string_view>
#include <vector>

#include "common/ascii_text.hpp"

namespace converter_core {

// The namespaces an SVG picture's elements and attributes are read in.
inline constexpr std::string_view svg_namespace = "http://www.w3.org/2000/svg";
inline constexpr std::string_view xlink_namespace = "http://www.w3.org/1999/xlink";
inline constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view xhtml_namespace = "http://www.w3.org/1999/xhtml";

// The text lower-cased, without white space and control characters.
inline std::string compact_lowered(std::string_view text) {
    std::string compact;
    for (char c : quirevane::common::lower_ascii(text)) {
        if (static_cast<unsigned char>(c) > ' ') compact += c;
    }
    return compact;
}

// The words of the text between HTML blanks, as a list of tokens is read.
inline std::vector<std::string_view> blank_separated(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && quirevane::common::is_html_space(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !quirevane::common::is_html_space(text[at])) ++at;
        if (at > start) found.push_back(text.substr(start, at - start));
    }
    return found;
}

// Whether compact_lowered(text) starts with the lower-case prefix, reading no more of the text
// than it needs.
inline bool compact_lowered_starts_with(std::string_view text, std::string_view prefix) {
    std::size_t matched = 0;
    for (char c : text) {
        if (matched == prefix.size()) return true;
        if (static_cast<unsigned char>(c) <= ' ') continue;
        if (quirevane::common::lower_ascii(c) != prefix[matched++]) return false;
    }
    return matched == prefix.size();
}

}  // namespace converter_core
