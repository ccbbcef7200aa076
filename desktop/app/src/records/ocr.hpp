#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/json/record_descriptor.hpp"

namespace quirevane::records {

// One image found on a recognised page.
struct MistralImage {
    std::string id;
    std::int32_t top_left_x = 0;
    std::int32_t top_left_y = 0;
    std::int32_t bottom_right_x = 0;
    std::int32_t bottom_right_y = 0;
    std::string image_base64;

    bool operator==(const MistralImage&) const = default;
};

// One recognised page; `images` is an empty list when its key is absent (null is not accepted).
struct MistralPage {
    std::uint32_t index = 0;
    std::string markdown;
    std::vector<MistralImage> images;

    bool operator==(const MistralPage&) const = default;
};

// The OCR result, read only as the data of the bridge's envelope; dumped pretty.
struct MistralOcrResponse {
    std::vector<MistralPage> pages;

    bool operator==(const MistralOcrResponse&) const = default;
};

// Body of the OCR request to the PDF bridge, written compact.
struct OcrBridgeRequest {
    std::string resource_url;
    std::vector<std::uint32_t> pages;
    bool include_images = false;
    std::string model = "default";
};

// The request for the pages start_page to end_page (counted from 1, inclusive): 0-based indices, ascending.
// The caller has checked 1 <= start_page <= end_page.
OcrBridgeRequest make_ocr_bridge_request(std::string resource_url, std::uint32_t start_page,
                                         std::uint32_t end_page, bool include_images);

template <>
struct RecordDescription<MistralImage> {
    static constexpr auto descriptor = describe<MistralImage>(
        "MistralImage", required("id", &MistralImage::id), required("top_left_x", &MistralImage::top_left_x),
        required("top_left_y", &MistralImage::top_left_y),
        required("bottom_right_x", &MistralImage::bottom_right_x),
        required("bottom_right_y", &MistralImage::bottom_right_y),
        required("image_base64", &MistralImage::image_base64));
};

template <>
struct RecordDescription<MistralPage> {
    static constexpr auto descriptor = describe<MistralPage>(
        "MistralPage", required("index", &MistralPage::index), required("markdown", &MistralPage::markdown),
        with_default("images", &MistralPage::images));
};

template <>
struct RecordDescription<MistralOcrResponse> {
    static constexpr auto descriptor =
        describe<MistralOcrResponse>("MistralOcrResponse", required("pages", &MistralOcrResponse::pages));
};

template <>
struct RecordDescription<OcrBridgeRequest> {
    static constexpr auto descriptor = describe<OcrBridgeRequest>(
        "OcrBridgeRequest", required("resource_url", &OcrBridgeRequest::resource_url),
        required("pages", &OcrBridgeRequest::pages),
        required("include_images", &OcrBridgeRequest::include_images),
        required("model", &OcrBridgeRequest::model));
};

}  // namespace quirevane::records
