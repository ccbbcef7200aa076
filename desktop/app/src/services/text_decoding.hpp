#pragma once

#include <string>
#include <string_view>

namespace quirevane::services {

// The value of the charset parameter of a Content-Type header, or "" when it names none.
std::string charset_of(std::string_view content_type);

// Bytes in the given charset as UTF-8 text; an empty or unknown charset counts as UTF-8.
// Malformed sequences become U+FFFD.
std::string decode_to_utf8(std::string_view bytes, std::string_view charset = {});

}  // namespace quirevane::services
