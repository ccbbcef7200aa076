#pragma once

// Decoding bytes as the Encoding Standard's decoders do.

#include <string>
#include <string_view>

namespace quirevane::common {

// `bytes` in the standard's encoding of that name (as encoding_for_label gives it) as UTF-8 text;
// byte sequences the encoding does not map become U+FFFD. A byte-order mark is decoded as any
// other character. An encoding name the standard does not have decodes as UTF-8.
std::string decode_in_encoding(std::string_view bytes, std::string_view encoding);

}  // namespace quirevane::common
