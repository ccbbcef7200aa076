#pragma once

// The engine's form of an OCR reply: one record per recognised page. The desktop fills these
// from its own OCR records; the picture positions are not needed here.

#include <cstdint>
#include <string>
#include <vector>

namespace converter_core::pdf {

struct OcrImageInput {
    std::string id;            // the link target the page Markdown uses
    std::string image_base64;  // plain Base64 or a "data:<type>;base64,<data>" URL

    bool operator==(const OcrImageInput&) const = default;
};

struct OcrPageInput {
    std::uint32_t index = 0;
    std::string markdown;
    std::vector<OcrImageInput> images;

    bool operator==(const OcrPageInput&) const = default;
};

}  // namespace converter_core::pdf
