#pragma once

#include <string>
#include <string_view>

// Decoding of HTML character references, each in one pass from the left: what a reference
// decodes to is never read again, so "&amp;lt;" becomes "&lt;". A reference outside the set of
// the function stays as it is.
namespace converter_core {

// "&amp;" alone: the addresses of picture sources as the parser wrote them.
std::string decode_ampersands(std::string_view text);

// "&amp;", "&lt;" and "&gt;": text that went through markup escaping once.
std::string decode_markup_references(std::string_view text);

// The named references for quotes, "&", "<" and ">" ("&quot;", "&apos;", "&amp;", "&lt;", "&gt;")
// and the numeric ones ("&#233;", "&#xE9;"); a number that names no character becomes U+FFFD.
std::string unescape_html_entities(std::string_view text);

}  // namespace converter_core
