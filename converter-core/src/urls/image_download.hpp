#pragma once

// Downloading the pictures of one fetched article on the engine's pool, at most eight downloads
// of a page at once and six of them against one host, each stored in the form a book can hold (its type from
// its bytes, WebP as JPEG, SVG sanitised) in the images folder.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/net/http_client.hpp"
#include "engine/converter_error.hpp"
#include "engine/pictures/image_processor.hpp"

namespace converter_core {

// The saved picture ("images/<file name>" and the size to show it at); nothing when it failed.
using ImageTaskResult = std::optional<SavedPicture>;

// One picture to download: its position among all pictures of the article, and its address.
struct ImageToDownload {
    std::size_t image_index;
    std::string url;
};

// Writes a picture of page `chapter_index` as "url_{chapter+1}_img_{image+1}.{ext}" into
// images_dir and returns "images/<file name>".
std::expected<std::string, ConverterError> save_page_picture(const BookPicture& picture,
                                                             const std::filesystem::path& images_dir,
                                                             std::size_t chapter_index,
                                                             std::size_t image_index);

// Downloads one picture as "url_{chapter+1}_img_{image+1}.{ext}" into images_dir. Failures,
// a reply that holds no picture a book can hold included, are logged as warnings and give nothing.
ImageTaskResult download_image_task(const std::string& url, const quirevane::common::HttpClient& client,
                                    const std::filesystem::path& images_dir, std::size_t chapter_index,
                                    std::size_t image_index);

// Downloads every picture, at most `at_once` at a time and `picture_downloads_per_host` of them
// against one host, and returns their results in the same order.
std::vector<ImageTaskResult> run_image_tasks(const std::vector<ImageToDownload>& images,
                                             const quirevane::common::HttpClient& client,
                                             const std::filesystem::path& images_dir,
                                             std::size_t chapter_index, std::size_t at_once);

}  // namespace converter_core
