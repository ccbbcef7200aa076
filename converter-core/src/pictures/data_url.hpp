#pragma once

// Pictures carried inline as data URLs: "data:[<media type>][;base64],<data>".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace converter_core {

struct DataUrl {
    std::string media_type;  // lower-cased, without parameters
    std::vector<std::uint8_t> bytes;
};

// The media type and bytes of a data URL whose data is Base64 (white space allowed) when the
// header ends in ";base64" and percent-encoded otherwise; nothing without a comma or when the
// Base64 does not decode.
std::optional<DataUrl> decode_data_url(std::string_view address);

// The text with each "%" followed by two hex digits replaced by the byte they name.
std::string percent_decoded(std::string_view text);

}  // namespace converter_core
