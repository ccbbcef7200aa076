/*
 * Moves picture bytes out of tabs and back again: hold puts them in a scratch store and leaves a
 * reference in each image, and restore turns the references into bytes. The first tests work on
 * the store directly, for the round trip, the limit on kept hand-overs and a folder that cannot be
 * made. The last one posts tabs over HTTP through a running bridge that shares its store with the
 * test, reads what the window was sent, and restores from that. Both calls change the tabs in
 * place, so the tests keep copies to compare with.
 */
#include "services/hand_over_pictures.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bridge_fixture.hpp"
#include "scratch_folder.hpp"

namespace quirevane::services {
namespace {

using records::ImageInfo;
using records::TabInfo;

// A literal passed here ends at its first zero byte, because it becomes a string_view by its
// length as a C string. A std::string keeps its full length.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// Bytes and inline data are separate and either may be absent. Absent bytes and an empty vector
// are different values, and the round trip has to preserve the difference.
ImageInfo picture(std::optional<std::vector<std::uint8_t>> bytes,
                  std::optional<std::string> data = std::nullopt) {
    ImageInfo image;
    image.url = "https://a.example/p.png";
    image.data = std::move(data);
    image.binary_data = std::move(bytes);
    image.content_type = "image/png";
    return image;
}

TabInfo tab_with(std::vector<ImageInfo> images) {
    return {"A", "https://a.example/", "<p>a</p>", std::move(images)};
}

std::size_t files_in(const std::filesystem::path& folder) {
    std::size_t found = 0;
    std::error_code error;
    // With the error code, a folder that does not exist gives an empty walk instead of an
    // exception, so the result is 0 whether or not hold had reason to make the folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) found += entry.exists();
    return found;
}

TEST(HandOverPictures, HeldBytesLeaveTheTabsAndComeBackWhole) {
    struct Case {
        std::string name;
        std::vector<TabInfo> tabs;
        std::vector<bool> referenced;  // per image, in tab and image order
    };
    // Only images with at least one byte get a reference. In the second row that is the third
    // image alone; in the last row the tab without images adds no entry, so one flag stands for
    // two tabs.
    const std::vector<Case> cases = {
        {"pictures of several tabs",
         {tab_with({picture(bytes_of("\x89PNG one")), picture(bytes_of("GIF89a two"))}),
          tab_with({picture(bytes_of("\xFF\xD8\xFF three"))})},
         {true, true, true}},
        {"no bytes, empty bytes and inline data stay as they are",
         {tab_with({picture(std::nullopt, "data:image/png;base64,AA"), picture(std::vector<std::uint8_t>{}),
                    picture(bytes_of("held"))})},
         {false, false, true}},
        {"nothing to hold", {tab_with({picture(std::nullopt)}), tab_with({})}, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchFolder folder;
        HandOverPictures pictures(folder.path() / "scratch");
        // A working copy, since hold rewrites the images and the row's own tabs are the expected
        // result after restore.
        auto tabs = c.tabs;
        ASSERT_TRUE(pictures.hold(tabs));
        std::vector<bool> referenced;
        for (const auto& tab : tabs)
            for (const auto& image : tab.images) {
                referenced.push_back(image.binary_ref.has_value());
                // An image names its bytes or carries them, never both.
                EXPECT_FALSE(image.binary_ref && image.binary_data);
            }
        EXPECT_EQ(referenced, c.referenced);
        // The bytes lie in a file without a name: nothing shows in the folder.
        EXPECT_EQ(files_in(folder.path() / "scratch"), 0U);

        const auto restored = pictures.restore(tabs);
        ASSERT_TRUE(restored) << restored.error();
        EXPECT_EQ(tabs, c.tabs);
    }
}

TEST(HandOverPictures, ReferencesOfAnOlderHandOverThanTheKeptOnesAreRefused) {
    test_support::ScratchFolder folder;
    // Keeps the two latest hand-overs, so the third hold pushes out the first.
    HandOverPictures pictures(folder.path(), 2);
    std::vector<std::vector<TabInfo>> hand_overs;
    for (const char* bytes : {"first", "second", "third"}) {
        hand_overs.push_back({tab_with({picture(bytes_of(bytes))})});
        ASSERT_TRUE(pictures.hold(hand_overs.back()));
    }
    // Restored from a copy, so that the comparison below can show a refused restore leaving the
    // tabs as they were, references included.
    auto oldest = hand_overs[0];
    const auto refused = pictures.restore(oldest);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the pictures of these tabs are no longer held; send the tabs again");
    EXPECT_EQ(oldest, hand_overs[0]);

    // A request may name the same held pictures again, as a second try after a failed conversion.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Each attempt starts from the references again, because restore replaces them in the tabs
        // it is given. The second attempt succeeds only if the first did not use up the held
        // bytes.
        auto latest = hand_overs[2];
        ASSERT_TRUE(pictures.restore(latest));
        EXPECT_EQ(latest.front().images.front().binary_data, bytes_of("third"));
    }
}

TEST(HandOverPictures, AFolderThatCannotBeMadeLeavesTheBytesInTheTabs) {
    test_support::ScratchFolder folder;
    test_support::write_file(folder.path() / "plain-file", "x");
    // A plain file stands where a parent folder is needed, so making the folder fails whatever
    // rights the test runs with.
    HandOverPictures pictures(folder.path() / "plain-file" / "scratch");
    std::vector<TabInfo> tabs = {tab_with({picture(bytes_of("kept"))})};
    const auto original = tabs;
    // The caller can go on with the tabs after a failed hold, as the bytes are still in them.
    EXPECT_FALSE(pictures.hold(tabs));
    EXPECT_EQ(tabs, original);
}

// The bridge hands the window references instead of bytes, and keeps the bytes for the conversion.
TEST(HandOverPictures, TheBridgeSendsTheWindowReferencesOnly) {
    using namespace std::chrono_literals;
    test_support::ScratchFolder folder;
    // Shared with the bridge, so the test can restore from the very store that the request filled.
    auto pictures = std::make_shared<HandOverPictures>(folder.path());
    testing::FakeEventBus bus;
    testing::RecordingConsole console;
    testing::RunningBridge bridge{
        bus, BridgeOptions{.ready_wait = 10s, .console = console.writer(), .pictures = pictures}};
    // Has to be set before the request is sent; without an answer the bridge would hold its reply
    // for the 10s of ready_wait.
    bus.answer("tabs_received", "tabs_ui_ready");

    // 3 << 20 is 3,145,728 bytes, far above the 4096 characters allowed for the event below, so
    // the bytes cannot have travelled in it in any encoding.
    const std::string large(3 << 20, '\x7f');
    const std::string tabs_text =
        R"([{"title":"A","url":"https://a.example/","content":"<p>a</p>","images":[)"
        R"({"id":"one","url":"https://a.example/1.png","alt":"","width":1,"height":1},)"
        R"({"id":"two","url":"https://a.example/2.png","alt":"","width":1,"height":1}]}])";
    HttpClient client{60s};
    // The mapping leads from an image's id in the tabs to the name of the part with its bytes:
    // "one" to image_1, "two" to image_2.
    const auto reply = client.send(
        {.method = "POST",
         .url = bridge.url("/api/tabs"),
         .headers = {testing::multipart_content_type()},
         .query = {},
         .body = testing::multipart_body({{"ebook_title", "T"},
                                          {"tabs", tabs_text},
                                          {"image_mapping", R"({"one":"image_1","two":"image_2"})"},
                                          {"image_1", "\x89PNG\r\n\x1a\n", "1.png", "image/png"},
                                          {"image_2", large, "2.bin", "application/octet-stream"}})});
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->status, 200);

    const auto emitted = bus.emitted("tabs_received");
    ASSERT_EQ(emitted.size(), 1U);
    EXPECT_LT(emitted[0].text.size(), 4096U);
    // Takes the tabs back out of the event as a later request would, so the references are shown
    // to survive being written as JSON and parsed again.
    auto tabs = records::parse_tab_list(emitted[0].payload.at("tabs").dump());
    ASSERT_TRUE(tabs) << tabs.error();
    for (const auto& image : tabs->front().images) {
        EXPECT_FALSE(image.binary_data);
        EXPECT_TRUE(image.binary_ref);
    }
    // The content type from the bytes' signature stays with the image the window gets.
    EXPECT_EQ(tabs->front().images[0].content_type, "image/png");

    ASSERT_TRUE(pictures->restore(*tabs));
    EXPECT_EQ(tabs->front().images[0].binary_data, bytes_of("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(tabs->front().images[1].binary_data, bytes_of(large));
}

}  // namespace
}  // namespace quirevane::services
