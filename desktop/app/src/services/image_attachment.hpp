#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/tab_info.hpp"

namespace quirevane::services {

// Image id -> name of the multipart part that holds the image's bytes.
using ImageMapping = std::map<std::string, std::string>;
// Part name (with its "image_" prefix) -> the part's bytes.
using UploadedImages = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

// An image mapping names a few hundred ids; a longer text is not read.
inline constexpr std::size_t kMaxImageMappingBytes = 1'048'576;

// The mapping a part named image_mapping holds: a JSON object whose values are all texts, or
// nothing for any other text and for a text over kMaxImageMappingBytes.
std::optional<ImageMapping> parse_image_mapping(std::string_view text);

// The media type told by the leading bytes (BMP, GIF, WebP, PNG, JPEG), or nothing.
std::optional<std::string> content_type_from_signature(std::string_view bytes);

// Gives every image whose id the mapping names, and whose part was uploaded, the part's bytes;
// sets an absent content type from the bytes' signature and clears the inline data. The last
// image that names a part takes the uploaded bytes themselves and the others a copy, so that a
// picture named once is held once.
void attach_uploaded_images(std::vector<records::TabInfo>& tabs, const ImageMapping& mapping,
                            UploadedImages uploaded);

}  // namespace quirevane::services
