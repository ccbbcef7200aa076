// A tab whose page shows an inline drawing and a picture written as a data URL gives a book that
// holds both as picture files, whether the page's command carries the tab or the browser
// extension posts it to the bridge with pictures of its own.

#include <gmock/gmock.h>

#include "book_entries.hpp"
#include "common/base64.hpp"
#include "conversion_fixture.hpp"
#include "records/tab_info.hpp"
#include "services/hand_over_pictures.hpp"
#include "services/tests/bridge_fixture.hpp"

namespace quirevane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A red dot in a figure and a pixel inline, neither named by the tab's pictures.
const std::string drawn_page =
    "<html><body><h1>Drawn</h1><p>A page with pictures of its own.</p>"
    "<figure><svg width=\"10\" height=\"10\"><circle cx=\"5\" cy=\"5\" r=\"4\" fill=\"red\"/></svg>"
    "<figcaption>A red dot</figcaption></figure>"
    "<p><img src=\"" +
    std::string(pixel_data_url) + "\" alt=\"Inline pixel\"></p></body></html>";

// Wraps the tabs as the command takes its arguments, in one "request" object. The title also names
// the output: "Drawn Book" is looked for as "Drawn Book.epub".
json tabs_request(const std::string& title, const std::vector<records::TabInfo>& tabs) {
    return {{"request", {{"tabs", records::tab_list_to_value(tabs)}, {"ebook_title", title}}}};
}

class TabPicturesConversion : public ConversionCommandTest {
protected:
    // The book holds `pictures` picture files, each shown by the chapter, among them the drawing.
    void expect_pictures_kept(const fs::path& book, std::size_t pictures) {
        expect_valid_book(book);
        const auto entries = test_support::read_book_entries(book);
        // A failed ASSERT leaves this helper, not the calling test, so both tests call it as their
        // last step.
        ASSERT_TRUE(entries) << entries.error();
        std::vector<std::string> files;
        std::string chapters;
        std::string drawings;
        for (const auto& [name, content] : *entries) {
            // Dropping the six characters of "OEBPS/" turns an entry such as "OEBPS/images/a.png"
            // into "images/a.png", the relative form in which a chapter's src names it.
            if (name.starts_with("OEBPS/images/")) files.push_back(name.substr(6));
            if (name.ends_with(".svg")) drawings += content;
            if (name.ends_with(".xhtml")) chapters += content;
        }
        EXPECT_EQ(files.size(), pictures);
        for (const auto& file : files) EXPECT_THAT(chapters, HasSubstr("src=\"" + file + "\"")) << file;
        EXPECT_THAT(drawings, HasSubstr("fill=\"red\""));
        EXPECT_THAT(chapters, HasSubstr("A red dot"));
        // With the count above, these two show that the pictures were moved out of the page into
        // files, not copied there with the originals left inline.
        EXPECT_THAT(chapters, Not(HasSubstr("data:")));
        EXPECT_THAT(chapters, Not(HasSubstr("<svg")));
    }
};

TEST_F(TabPicturesConversion, TheCommandKeepsTheDrawingAndTheInlinePicture) {
    const records::TabInfo tab{"Drawn", "https://example.org/drawn", drawn_page, {}};
    const auto outcome = invoke("convert_tabs_to_epub", tabs_request("Drawn Book", {tab}));
    ASSERT_TRUE(outcome) << outcome.error();
    expect_pictures_kept(output_dir / "Drawn Book.epub", 2);
}

TEST_F(TabPicturesConversion, APostedTabKeepsTheDrawingTheInlinePictureAndItsUpload) {
    using namespace std::chrono_literals;
    // The bridge and the dispatcher get the same store, so the conversion can reach what the post
    // handed over. With two separate stores the upload would be unknown to the command.
    auto pictures = std::make_shared<services::HandOverPictures>(home.path() / "held-pictures");
    dispatcher.states.hand_over_pictures = pictures;
    test_support::FakeEventBus bus;
    services::testing::RecordingConsole console;
    services::testing::RunningBridge bridge{
        bus, services::BridgeOptions{.ready_wait = 60s, .console = console.writer(), .pictures = pictures}};
    // Set before the post, so that tabs_received is met with tabs_ui_ready within the 60 seconds
    // the bridge may wait.
    bus.answer("tabs_received", "tabs_ui_ready");
    // Cuts the page before its closing body tag and closes it again after one more picture, whose
    // address must equal the url in the posted images entry.
    const std::string content =
        drawn_page.substr(0, drawn_page.find("</body>")) +
        "<p><img src=\"https://example.org/uploaded.png\" alt=\"Uploaded\"></p></body></html>";
    // The id "up" leads to the uploaded bytes in two steps: image_mapping gives the form field
    // "image_1" for it, and that field holds the PNG.
    const json posted = json::array({{{"title", "Drawn"},
                                      {"url", "https://example.org/drawn"},
                                      {"content", content},
                                      {"images", json::array({{{"id", "up"},
                                                               {"url", "https://example.org/uploaded.png"},
                                                               {"alt", "Uploaded"},
                                                               {"width", 1},
                                                               {"height", 1}}})}}});
    // The prefix "data:image/png;base64," is 22 characters long, and the strict decoder takes the
    // bare Base64 behind it.
    const auto png = common::decode_base64_strict(std::string_view(pixel_data_url).substr(22));
    ASSERT_TRUE(png);
    common::HttpClient client{60s};
    const auto reply =
        client.send({.method = "POST",
                     .url = bridge.url("/api/tabs"),
                     .headers = {services::testing::multipart_content_type()},
                     .query = {},
                     .body = services::testing::multipart_body(
                         {{"ebook_title", "Posted"},
                          {"tabs", posted.dump()},
                          {"image_mapping", R"({"up":"image_1"})"},
                          {"image_1", std::string(png->begin(), png->end()), "uploaded.png", "image/png"}})});
    ASSERT_TRUE(reply) << reply.error().message;
    ASSERT_EQ(reply->status, 200) << reply->body;
    const auto emitted = bus.emitted("tabs_received");
    ASSERT_EQ(emitted.size(), 1U);
    // Reads the tabs back from the emitted event instead of building them anew, so the command
    // gets what the bridge passed on.
    const auto tabs = records::parse_tab_list(emitted[0].payload.at("tabs").dump());
    ASSERT_TRUE(tabs) << tabs.error();

    const auto outcome = invoke("convert_tabs_to_epub", tabs_request("Posted Book", *tabs));
    ASSERT_TRUE(outcome) << outcome.error();
    // The upload has the same bytes as the inline pixel, yet counts as a file of its own: drawing,
    // pixel and upload make three.
    expect_pictures_kept(output_dir / "Posted Book.epub", 3);
}

}  // namespace
}  // namespace quirevane::testing
