#pragma once

// Downloading the images of one fetched article: one task per image, at most as many downloads
// at once as the page's semaphore allows, each saved byte for byte into the images folder.

#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <utility>
#include <vector>

#include "net/http_client.hpp"

namespace converter_core {

using DownloadSemaphore = std::counting_semaphore<>;

// (the image's address, "images/<file name>") for a saved image; nothing when it failed.
using ImageTaskResult = std::optional<std::pair<std::string, std::string>>;

// One image to download: its position among all image sources of the article, and its address.
struct ImageToDownload {
    std::size_t image_index;
    std::string url;
};

// Downloads one image as "url_{chapter+1}_img_{image+1}.{ext}" into images_dir, holding a
// permit of `semaphore` over the request, the body and the write. Failures are logged as
// warnings and give nothing.
ImageTaskResult download_image_task(std::string url, std::shared_ptr<DownloadSemaphore> semaphore,
                                    HttpClient client,
                                    std::shared_ptr<const std::filesystem::path> images_dir,
                                    std::size_t chapter_index, std::size_t image_index);

// Starts one download task per image, all at once, and returns their handles in the same order.
// A handle whose task ended by an exception rethrows it from get().
std::vector<std::future<ImageTaskResult>> spawn_image_tasks(
    const std::vector<ImageToDownload>& images, const HttpClient& client,
    const std::shared_ptr<DownloadSemaphore>& semaphore,
    const std::shared_ptr<const std::filesystem::path>& images_dir, std::size_t chapter_index);

}  // namespace converter_core
