#pragma once

// The encoding an HTML page declares for itself in <meta> elements.

#include <optional>
#include <string_view>

namespace quirevane::common {

// The HTML standard's prescan of a byte stream over the first 1024 bytes: comments and the
// attributes of other tags are stepped over, and only <meta charset> and <meta http-equiv=
// "content-type" content="...charset=..."> count; a label that is not the Encoding Standard's
// counts as none. UTF-16 declarations read as UTF-8 and x-user-defined as windows-1252, as the
// standard has it.
std::optional<std::string_view> prescanned_encoding(std::string_view bytes);

// A declaration the parser meets later, in the head past the first 1024 bytes, which makes a
// browser decode the page again: the same reading over the whole head, with the text of scripts,
// styles and titles stepped over as the parser does; nothing once the head has ended.
std::optional<std::string_view> head_declared_encoding(std::string_view bytes);

// The label after "charset=" in a <meta> content value, as the HTML standard extracts it.
std::optional<std::string_view> charset_in_meta_content(std::string_view content);

}  // namespace quirevane::common
