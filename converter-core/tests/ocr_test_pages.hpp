#pragma once

// OCR pages made of their texts, indexed from 0, each with one picture; and the texts back. And
// texts joined from their parts, as page texts are built.

#include <string>
#include <vector>

#include "engine/pdf/ocr_pages.hpp"

namespace converter_core::pdf {

inline std::vector<OcrPageInput> pages_of(const std::vector<std::string>& texts) {
    std::vector<OcrPageInput> pages;
    for (std::size_t i = 0; i < texts.size(); ++i)
        pages.push_back({static_cast<std::uint32_t>(i), texts[i], {{"img-" + std::to_string(i), "AAAA"}}});
    return pages;
}

inline std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

inline std::vector<std::string> texts_of(const std::vector<OcrPageInput>& pages) {
    std::vector<std::string> texts;
    for (const auto& page : pages) texts.push_back(page.markdown);
    return texts;
}

}  // namespace converter_core::pdf
