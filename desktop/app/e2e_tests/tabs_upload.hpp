#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace quirevane::e2e_tests {

// One picture of a tab, sent as its own multipart part the way the browser extension does.
struct UploadImage {
    std::string id;            // the key of image_mapping
    std::string url;           // the address under which the tab's content refers to it
    std::string content_type;  // of the part
    std::string bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct UploadTab {
    std::string title;
    std::string url;
    std::string content;  // the page's HTML
    std::vector<UploadImage> images;
};

struct BridgeAnswer {
    int status = 0;
    std::string body;
};

// How long a test waits for the bridge's answer to a post once the page has shown the tabs: the
// answer follows the page's acknowledgement, which a busy machine can hold for minutes.
inline constexpr std::chrono::seconds bridge_answer_bound{180};

// POST /api/tabs on 127.0.0.1:port as multipart form data: "tabs" (the records without the bytes),
// "ebook_title", "image_mapping" (image id -> part name) and one "image_<n>" part per picture.
// The bridge answers once the window took the tabs, so this blocks until then.
std::expected<BridgeAnswer, std::string> post_tabs(int port, const std::string& ebook_title,
                                                   const std::vector<UploadTab>& tabs);

// `count` tabs of a short article with one noise PNG each, `megabytes` of pictures in all, as the
// measurements of the real program post them.
std::vector<UploadTab> picture_tabs(int count, double megabytes);

}  // namespace quirevane::e2e_tests
