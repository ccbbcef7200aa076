/*
 * Downloads pictures from local page servers and checks the stored files, the references returned
 * and the log. The first tests call download_image_task for one picture at a time through the
 * fixture; the last two give run_image_tasks a whole list and measure how many requests are open
 * together. Those two count inside the server's handlers, under a mutex, and hold answers back
 * until enough requests overlap. References are built from zero-based chapter and image indexes
 * but numbered from one, so indexes 2 and 1 give url_3_img_2.
 */
#include "engine/urls/image_download.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/engine_log.hpp"
#include "log_capture.hpp"
#include "page_server.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

using quirevane::test_support::LogCapture;
using quirevane::test_support::PageServer;

std::string bytes_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Turns a failed download into an empty optional, so comparing it with an expected name reports a
// mismatch instead of reading a result that is not there.
std::optional<std::string> reference_of(const ImageTaskResult& saved) {
    if (!saved) return std::nullopt;
    return saved->reference;
}

class ImageDownload : public ::testing::Test {
protected:
    // Makes a new client for the call and stores into images_dir as it is at that moment, so a
    // test can point it at another folder first.
    ImageTaskResult download(const std::string& url, std::size_t chapter_index, std::size_t image_index) {
        auto client = quirevane::common::HttpClient::create({});
        EXPECT_TRUE(client);
        return download_image_task(url, *client, images_dir, chapter_index, image_index);
    }
    PageServer server;
    testing::ScratchFolder scratch;
    // Has to be declared after scratch, because members are initialised in the order of
    // declaration and this one reads the folder's path.
    std::filesystem::path images_dir = scratch.path();
    const std::string png = bytes_text(testing::fixture("pixel.png"));
    // A whole one-pixel GIF.
    const std::string gif{
        "GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xFF\xFF\xFF,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 35};
};

// The stored type follows the bytes, then the declared type, then the address.
TEST_F(ImageDownload, NamesTheFileByChapterImageAndTheTypeOfItsBytes) {
    struct Case {
        std::string path;
        std::string body;
        std::string content_type;
        std::string expected_name;  // empty: the picture is refused
    };
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>x()</script><rect width=\"1\" "
        "height=\"1\"/></svg>";
    // The declared type and the address may both be wrong: PNG bytes served as a JPEG from
    // photo.jpg are stored as .png, and plain text called a PNG is refused. WebP pictures, still
    // or animated, are stored as JPEG, so one that cannot be decoded is refused too. A drawing
    // declared as plain text is still recognised, even with white space before its first tag. The
    // broken picture gives its length of 16 explicitly, since the zero bytes would otherwise end
    // the string early.
    const std::vector<Case> cases = {
        {"/img/pic", png, "image/png", "url_3_img_2.png"},
        {"/img/photo.jpg?w=90", png, "image/jpeg", "url_3_img_2.png"},
        {"/img/untyped", bytes_text(testing::fixture("pixel.jpg")), "", "url_3_img_2.jpg"},
        {"/img/still", bytes_text(testing::fixture("pixel.webp")), "image/webp", "url_3_img_2.jpg"},
        {"/img/moving.webp", bytes_text(testing::fixture("animated.webp")), "image/webp", "url_3_img_2.jpg"},
        {"/img/logo", svg, "image/svg+xml", "url_3_img_2.svg"},
        {"/img/drawing.svg", "\n  " + svg, "text/plain", "url_3_img_2.svg"},
        {"/img/broken.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + "not a picture", "image/webp", ""},
        {"/img/text.png", "png-bytes", "image/png", ""},
    };
    for (const auto& c : cases) {
        // The page is registered by its path alone, while the download below still asks for the
        // address with its query.
        server.page(c.path.substr(0, c.path.find('?')), c.body, c.content_type);
        const auto saved = download(server.url(c.path), 2, 1);
        if (c.expected_name.empty()) {
            EXPECT_EQ(saved, std::nullopt) << c.path;
            continue;
        }
        ASSERT_EQ(reference_of(saved), "images/" + c.expected_name) << c.path;
        const std::string stored = testing::read_text(images_dir / c.expected_name);
        // The opening bytes of a JPEG show that the picture was really converted and not just
        // given another ending.
        if (c.expected_name.ends_with(".jpg")) EXPECT_TRUE(stored.starts_with("\xFF\xD8\xFF")) << c.path;
        if (c.expected_name.ends_with(".svg")) {
            EXPECT_THAT(stored, ::testing::HasSubstr("<rect"));
            EXPECT_THAT(stored, ::testing::Not(::testing::HasSubstr("script"))) << c.path;
        }
        // All rows use the same indexes and several share a file name, so a file left behind could
        // make a later row pass.
        std::filesystem::remove(images_dir / c.expected_name);
    }
}

TEST_F(ImageDownload, FailuresAreLoggedAndGiveNothing) {
    server.page("/secret.png", "no", "text/plain", 403);
    // The capture has to be in place before the downloads, whose log records are what is checked.
    LogCapture log(engine_logger("converter_core::urls"));
    EXPECT_EQ(download(server.url("/secret.png"), 0, 0), std::nullopt);
    EXPECT_EQ(download("file:///etc/hostname", 0, 1), std::nullopt);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    EXPECT_EQ(records[0].message,
              "Failed to download image " + server.url("/secret.png") +
                  ": Network error: HTTP 403 Forbidden downloading image: " + server.url("/secret.png"));
    EXPECT_THAT(records[1].message,
                ::testing::HasSubstr("Network error: Failed to fetch image file:///etc/hostname: "));
    // Neither failure may leave a file behind, not even an empty one.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST_F(ImageDownload, UnwritableFolderIsAFileError) {
    server.page("/a.png", png, "image/png");
    // This folder is never created, so the download succeeds and the saving fails, which is logged
    // as a file error and not a network error.
    images_dir = scratch.path() / "missing";
    LogCapture log(engine_logger("converter_core::urls"));
    EXPECT_EQ(download(server.url("/a.png"), 0, 0), std::nullopt);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_THAT(log.records()[0].message, ::testing::HasSubstr("File error: Failed to save image: "));
}

TEST_F(ImageDownload, TasksAnswerInTheirOrderAtMostEightAtATime) {
    // The pictures hold their answers back until two have been open at once (the first wait to
    // run out ends the holding), so running together is seen however busy the machine is.
    std::mutex mutex;
    std::condition_variable changed;
    int open = 0;
    int most_open = 0;
    bool gave_up = false;
    server.route("/slow.png", [&](const httplib::Request&, httplib::Response& response) {
        {
            std::unique_lock lock(mutex);
            most_open = std::max(most_open, ++open);
            changed.notify_all();
            // The wait returns false only if 60 s pass without two requests being open together.
            // The first handler to see that sets gave_up, which frees the others at once instead
            // of after their own full wait.
            if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return most_open >= 2 || gave_up; }))
                gave_up = true;
            changed.notify_all();
            // The count goes down before the answer is sent. If it went down afterwards, the
            // client could start its next download while this one was still counted, and nine
            // would seem open.
            --open;
        }
        quirevane::test_support::answer(response, 200, png, "image/png");
    });
    server.page("/2.gif", gif, "image/gif");
    auto client = quirevane::common::HttpClient::create({});
    ASSERT_TRUE(client);
    // The first number is the picture's own index, not its place in the list. The slow pictures
    // start at index 10, so results[2] is named img_11 and results[21], with index 29, is named
    // img_30. The missing picture keeps its place as an empty result.
    std::vector<ImageToDownload> images = {{0, server.url("/2.gif")}, {3, server.url("/none.png")}};
    for (std::size_t i = 0; i < 20; ++i) images.push_back({10 + i, server.url("/slow.png")});
    const auto results = run_image_tasks(images, *client, images_dir, 1, 8);
    ASSERT_EQ(results.size(), images.size());
    EXPECT_EQ(reference_of(results[0]), "images/url_2_img_1.gif");
    EXPECT_EQ(results[1], std::nullopt);
    EXPECT_EQ(reference_of(results[2]), "images/url_2_img_11.png");
    EXPECT_EQ(reference_of(results[21]), "images/url_2_img_30.png");
    EXPECT_LE(most_open, 8);
    EXPECT_GE(most_open, 2);
}

// Pictures of two hosts, the first host's listed first. Every answer is held until eight are open
// at once (the first wait to run out ends the holding), then for a moment in which a seventh of
// one host would arrive, so that both limits are seen however busy the machine is.
TEST_F(ImageDownload, AtMostSixDownloadsOfAPageGoToOneHostWhileOtherHostsTakeTheRest) {
    PageServer other;
    std::mutex mutex;
    std::condition_variable changed;
    // Position 0 counts requests to the first server and position 1 those to the other; the mutex
    // guards these counts and the flag below.
    std::array<int, 2> open{};
    std::array<int, 2> most_open{};
    int most_open_together = 0;
    bool holding = true;
    const auto hold_then_answer = [&](std::size_t host, httplib::Response& response) {
        {
            std::unique_lock lock(mutex);
            ++open[host];
            most_open[host] = std::max(most_open[host], open[host]);
            most_open_together = std::max(most_open_together, open[0] + open[1]);
            changed.notify_all();
            // Once the holding is over, later pictures are answered without waiting.
            if (holding) {
                changed.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return most_open_together >= 8 || !holding; });
                // Eight open requests prove that the total is reached, but not that a host stays
                // at six. The extra 200 ms give a seventh request to one host time to show up, and
                // its arrival ends the wait early.
                changed.wait_for(lock, std::chrono::milliseconds(200),
                                 [&] { return most_open[0] > 6 || most_open[1] > 6 || !holding; });
                holding = false;
                changed.notify_all();
            }
            // Lowered before the answer goes out, so a finished download is not counted together
            // with the one that takes its place.
            --open[host];
        }
        quirevane::test_support::answer(response, 200, png, "image/png");
    };
    server.route("/a.png", [&](const httplib::Request&, httplib::Response& response) {
        hold_then_answer(0, response);
    });
    other.route("/b.png",
                [&](const httplib::Request&, httplib::Response& response) { hold_then_answer(1, response); });
    std::vector<ImageToDownload> images;
    // With 14 pictures of the first host in front, eight can be open only if the downloads pass
    // over those waiting for that host: six of the first and two of the second. Taking the list
    // strictly in order would stop at six.
    for (std::size_t i = 0; i < 14; ++i) images.push_back({i, server.url("/a.png")});
    for (std::size_t i = 14; i < 28; ++i) images.push_back({i, other.url("/b.png")});
    auto client = quirevane::common::HttpClient::create({});
    ASSERT_TRUE(client);
    const auto results = run_image_tasks(images, *client, images_dir, 0, 8);
    ASSERT_EQ(results.size(), images.size());
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(reference_of(results[i]), fmt::format("images/url_1_img_{}.png", i + 1));
    EXPECT_LE(most_open[0], 6);
    EXPECT_LE(most_open[1], 6);
    // An exact comparison, because the total must reach eight as well as not exceed it.
    EXPECT_EQ(most_open_together, 8);
}

}  // namespace
}  // namespace converter_core
