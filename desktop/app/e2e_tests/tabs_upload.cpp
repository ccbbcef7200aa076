/*
 * Builds the multipart upload of browser tabs for the end-to-end tests and posts it to the bridge
 * on the loopback address, and makes up the large sets of tabs the memory test sends. The two
 * functions meet in the tab records: what picture_tabs returns can go straight into post_tabs,
 * which splits each tab into a JSON record and separate parts for its picture bytes. No state is
 * kept between calls, so each post opens its own client.
 */
#include "tabs_upload.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "png_fixture.hpp"

namespace quirevane::e2e_tests {

std::expected<BridgeAnswer, std::string> post_tabs(int port, const std::string& ebook_title,
                                                   const std::vector<UploadTab>& tabs) {
    // These two JSON values fill up in the loop and are only turned into text after it, once every
    // picture has its part name.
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
            // The number is the count of ids mapped so far, so four pictures become image_0 to
            // image_3. This needs ids that are distinct across all tabs, not just within one.
            const std::string part_name = "image_" + std::to_string(mapping.size());
            mapping[image.id] = part_name;
            // The bytes travel raw in their own part, with the image id as its file name; JSON
            // text must be UTF-8 and could not carry them.
            parts.push_back({part_name, image.bytes, image.id, image.content_type});
        }
        tab_records.push_back({{"title", tab.title},
                               {"url", tab.url},
                               {"content", tab.content},
                               {"images", std::move(images)}});
    }
    // The three describing parts go in front of the pictures already collected.
    parts.insert(parts.begin(), {{"tabs", tab_records.dump(), "", "application/json"},
                                 {"ebook_title", ebook_title, "", ""},
                                 {"image_mapping", mapping.dump(), "", "application/json"}});

    httplib::Client bridge("127.0.0.1", port);
    bridge.set_connection_timeout(5);
    // The bridge holds the tabs up to 30 s for a window still starting, then waits up to 10 s for
    // the page to take them, before it answers.
    bridge.set_read_timeout(60);
    // Bounds each wait for the socket to take more data, not the whole upload.
    bridge.set_write_timeout(30);
    auto answer = bridge.Post("/api/tabs", parts);
    // Only a failed exchange becomes an error; any HTTP status, 500 as well as 200, is returned
    // for the caller to judge.
    if (!answer) return std::unexpected("POST /api/tabs: " + httplib::to_string(answer.error()));
    return BridgeAnswer{answer->status, answer->body};
}

// Needs a count of at least 1, because the total is divided by it.
std::vector<UploadTab> picture_tabs(int count, double megabytes) {
    // A noise PNG takes about 3 bytes a pixel; one square picture per tab.
    const double bytes_per_picture = megabytes * 1024 * 1024 / count;
    // For 4 tabs and 100 MB each picture gets 26214400 bytes, about 8738133 pixels, so the side is
    // cut down to 2956.
    const auto side = static_cast<std::uint32_t>(std::sqrt(bytes_per_picture / 3));
    std::string paragraph;
    for (int i = 0; i < 12; ++i)
        paragraph +=
            "<p>The survey boat left at first light and mapped the channel from the harbour mouth "
            "to the outer buoys, noting every shoal, wreck and change of colour in the water.</p>";
    std::vector<UploadTab> tabs;
    for (int n = 0; n < count; ++n) {
        const std::string page = fmt::format("https://www.example.org/survey/{}", n);
        const std::string picture = fmt::format("https://www.example.org/pictures/{}.png", n);
        // The image record and the img tag share one address, which ties the picture to its place
        // in the article.
        tabs.push_back(
            {.title = fmt::format("Survey day {}", n + 1),
             .url = page,
             .content = fmt::format("<html><body><article><h1>Survey day {}</h1>{}<p><img src=\"{}\" "
                                    "alt=\"Chart\"></p>{}</article></body></html>",
                                    n + 1, paragraph, picture, paragraph),
             .images = {{.id = fmt::format("picture-{}", n),
                         .url = picture,
                         .content_type = "image/png",
                         .bytes = noise_png(side, side, static_cast<unsigned>(n)),
                         .width = side,
                         .height = side}}});
    }
    return tabs;
}

}  // namespace quirevane::e2e_tests
