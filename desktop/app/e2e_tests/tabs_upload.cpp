#include "tabs_upload.hpp"

#include <httplib.h>

#include <nlohmann/json.hpp>

namespace quirevane::e2e_tests {

std::expected<BridgeAnswer, std::string> post_tabs(int port, const std::string& ebook_title,
                                                   const std::vector<UploadTab>& tabs) {
    nlohmann::json tab_records = nlohmann::json::array();
    nlohmann::json mapping = nlohmann::json::object();
    httplib::MultipartFormDataItems parts;
    for (const auto& tab : tabs) {
        nlohmann::json images = nlohmann::json::array();
        for (const auto& image : tab.images) {
            images.push_back({{"id", image.id},
                              {"url", image.url},
                              {"alt", ""},
                              {"width", image.width},
                              {"height", image.height}});
            const std::string part_name = "image_" + std::to_string(mapping.size());
            mapping[image.id] = part_name;
            parts.push_back({part_name, image.bytes, image.id, image.content_type});
        }
        tab_records.push_back({{"title", tab.title},
                               {"url", tab.url},
                               {"content", tab.content},
                               {"images", std::move(images)}});
    }
    parts.insert(parts.begin(), {{"tabs", tab_records.dump(), "", "application/json"},
                                 {"ebook_title", ebook_title, "", ""},
                                 {"image_mapping", mapping.dump(), "", "application/json"}});

    httplib::Client bridge("127.0.0.1", port);
    bridge.set_connection_timeout(5);
    // The bridge holds the tabs up to 30 s for a window still starting, then waits up to 10 s for
    // the page to take them, before it answers.
    bridge.set_read_timeout(60);
    bridge.set_write_timeout(30);
    auto answer = bridge.Post("/api/tabs", parts);
    if (!answer) return std::unexpected("POST /api/tabs: " + httplib::to_string(answer.error()));
    return BridgeAnswer{answer->status, answer->body};
}

}  // namespace quirevane::e2e_tests
