#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quirevane::common {

// Standard Base64 with "=" padding and no line breaks.
std::string encode_base64(std::span<const std::uint8_t> bytes);
std::string encode_base64(std::string_view bytes);

// Strict standard Base64: alphabet A-Z a-z 0-9 + /, canonical "=" padding, zero trailing bits;
// white space and the URL-safe alphabet are refused. The error is the decoder's own text.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64_strict(std::string_view text);

}  // namespace quirevane::common
