#pragma once

// Whether a picture that a book stores as it came (JPEG, PNG, GIF) can be shown: a file cut short
// or corrupt would be packed as it is and declared a type a reader cannot show.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace converter_core {

// Checks a JPEG, PNG or GIF by its bytes: a PNG is decoded whole, a GIF's first image is decoded
// and the rest read to its trailer, a JPEG's header is read and its segments and scans followed
// to the end-of-image marker. The error says what is wrong. Bytes of any other type pass: their
// own conversions decode them.
std::expected<void, std::string> check_picture_decodes(const std::vector<std::uint8_t>& bytes);

}  // namespace converter_core
