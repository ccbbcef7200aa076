#include "urls/image_download.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_log.hpp"
#include "log_capture.hpp"
#include "page_server.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

using quirevane::test_support::LogCapture;
using quirevane::test_support::PageServer;

class ImageDownload : public ::testing::Test {
protected:
    ImageTaskResult download(const std::string& url, std::size_t chapter_index, std::size_t image_index) {
        auto client = HttpClient::create({});
        EXPECT_TRUE(client);
        return download_image_task(url, semaphore, *client, images_dir, chapter_index, image_index);
    }
    PageServer server;
    testing::ScratchFolder scratch;
    std::shared_ptr<DownloadSemaphore> semaphore = std::make_shared<DownloadSemaphore>(8);
    std::shared_ptr<const std::filesystem::path> images_dir =
        std::make_shared<const std::filesystem::path>(scratch.path());
};

TEST_F(ImageDownload, NamesTheFileByChapterImageAndType) {
    server.page("/img/pic", "png-bytes", "image/png");
    server.route("/img/untyped",
                 [](const httplib::Request&, httplib::Response& response) { response.body = "raw"; });
    const std::string webp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + "not decoded here";
    server.page("/img/photo", webp, "image/webp");

    EXPECT_EQ(download(server.url("/img/pic"), 2, 1),
              std::make_pair(server.url("/img/pic"), std::string("images/url_3_img_2.png")));
    EXPECT_EQ(testing::read_text(scratch.path() / "url_3_img_2.png"), "png-bytes");
    EXPECT_EQ(download(server.url("/img/untyped"), 2, 1)->second, "images/url_3_img_2.jpg");
    EXPECT_EQ(download(server.url("/img/photo"), 0, 0)->second, "images/url_1_img_1.webp");
    EXPECT_EQ(testing::read_text(scratch.path() / "url_1_img_1.webp"), webp);
}

TEST_F(ImageDownload, FailuresAreLoggedAndGiveNothing) {
    server.page("/secret.png", "no", "text/plain", 403);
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
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST_F(ImageDownload, UnwritableFolderIsAFileError) {
    server.page("/a.png", "x", "image/png");
    images_dir = std::make_shared<const std::filesystem::path>(scratch.path() / "missing");
    LogCapture log(engine_logger("converter_core::urls"));
    EXPECT_EQ(download(server.url("/a.png"), 0, 0), std::nullopt);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_THAT(log.records()[0].message, ::testing::HasSubstr("File error: Failed to save image: "));
}

TEST_F(ImageDownload, SpawnedTasksAnswerInTheirOrder) {
    server.page("/1.png", "1", "image/png");
    server.page("/2.gif", "2", "image/gif");
    auto client = HttpClient::create({});
    ASSERT_TRUE(client);
    auto handles = spawn_image_tasks(
        {{0, server.url("/1.png")}, {3, server.url("/2.gif")}, {5, server.url("/none.png")}}, *client,
        semaphore, images_dir, 1);
    ASSERT_EQ(handles.size(), 3u);
    EXPECT_EQ(handles[0].get()->second, "images/url_2_img_1.png");
    EXPECT_EQ(handles[1].get()->second, "images/url_2_img_4.gif");
    EXPECT_EQ(handles[2].get(), std::nullopt);
}

}  // namespace
}  // namespace converter_core
