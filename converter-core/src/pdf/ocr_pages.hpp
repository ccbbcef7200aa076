#pragma once

// The engine's form of an OCR reply: one record per recognised page. The desktop fills these
// from its own OCR records; the picture positions are not needed here.

#include <algorithm>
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

// The pages as they are read: by index, pages of the same index in reply order.
inline std::vector<const OcrPageInput*> pages_in_reading_order(const std::vector<OcrPageInput>& pages) {
    std::vector<const OcrPageInput*> ordered;
    ordered.reserve(pages.size());
    for (const auto& page : pages) ordered.push_back(&page);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const OcrPageInput* a, const OcrPageInput* b) { return a->index < b->index; });
    return ordered;
}

}  // namespace converter_core::pdf
