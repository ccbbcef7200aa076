#pragma once

// Turning the bytes of a fetched page into UTF-8 text, as browsers do.

#include <optional>
#include <string>
#include <string_view>

namespace quirevane::common {

// The "charset" parameter of a Content-Type value, unquoted, if it has one.
std::optional<std::string> content_type_charset(std::string_view content_type);

// Bytes in the encoding that label stands for as UTF-8 text; an empty label, or one that is not
// the Encoding Standard's, counts as UTF-8. Byte sequences the encoding does not map become
// U+FFFD.
std::string decode_to_utf8(std::string_view bytes, std::string_view charset_label);

// Decodes a page's bytes to UTF-8 as a browser does: by a byte-order mark when there is one, else
// by the encoding the Content-Type's charset names, else by the page's own declaration (the HTML
// prescan of its first 1024 bytes, else a <meta> later in its head), else as UTF-8 when the bytes
// are UTF-8, else in the legacy encoding the charset detector is sure of, else as windows-1252.
// A label that is not the Encoding Standard's counts as no declaration.
std::string decode_page_text(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace quirevane::common
