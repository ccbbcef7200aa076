#include "records/ocr.hpp"

namespace quirevane::records {

OcrBridgeRequest make_ocr_bridge_request(std::string resource_url, std::uint32_t start_page,
                                         std::uint32_t end_page, bool include_images) {
    OcrBridgeRequest request;
    request.resource_url = std::move(resource_url);
    request.include_images = include_images;
    // 64-bit loop bound, so an end page of 4294967295 does not wrap.
    for (std::uint64_t page = start_page; page >= 1 && page <= end_page; ++page) {
        request.pages.push_back(static_cast<std::uint32_t>(page - 1));
    }
    return request;
}

}  // namespace quirevane::records
