#pragma once

// Turning the bytes of a fetched page into UTF-8 text.

#include <optional>
#include <string>
#include <string_view>

namespace quirevane::common {

// The "charset" parameter of a Content-Type value, unquoted, if it has one.
std::optional<std::string> content_type_charset(std::string_view content_type);

// The charset a page declares for itself in its first 1024 bytes: <meta charset="..."> or
// <meta http-equiv="Content-Type" content="...; charset=...">.
std::optional<std::string> declared_document_charset(std::string_view bytes);

// Bytes in the charset of that label as UTF-8 text; an empty or unknown label counts as UTF-8, and
// the labels browsers read as windows-1252 (Latin-1, ASCII) are read so. Byte sequences the
// charset cannot map become U+FFFD.
std::string decode_to_utf8(std::string_view bytes, std::string_view charset_label);

// Decodes `bytes` to UTF-8 as a browser does: by a byte-order mark when there is one, else by the
// charset the Content-Type names, else by the page's own declaration, else as UTF-8 when the
// bytes are valid UTF-8 and as windows-1252 when they are not. A charset name no converter knows
// counts as not named; byte sequences the charset cannot map become U+FFFD.
std::string decode_page_text(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace quirevane::common
