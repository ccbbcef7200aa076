#pragma once

// The encoding an HTML page declares for itself in <meta> elements.

#include <optional>
#include <string_view>

namespace quirevane::common {

// The declaration a browser takes from the page's own bytes, as its tokenizer meets them: only
// <meta charset> and <meta http-equiv="content-type" content="...charset=..."> count, read as the
// HTML standard's prescan reads them, with comments, other tags' attributes and the text of
// scripts, styles, titles and the like stepped over. Any declaration in the first 1024 bytes
// counts; past them only one in the head, before any tag that does not belong there (an image,
// a div, an end tag such as </head>). A label that is not the Encoding Standard's counts as none;
// UTF-16 declarations read as UTF-8 and x-user-defined as windows-1252, as the standard has it.
std::optional<std::string_view> declared_page_encoding(std::string_view bytes);

// The label after "charset=" in a <meta> content value, as the HTML standard extracts it.
std::optional<std::string_view> charset_in_meta_content(std::string_view content);

}  // namespace quirevane::common
