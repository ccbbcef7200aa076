/*
 * Fetches the pictures of one page in parallel and writes them to disk. The workers of
 * run_image_tasks take positions from one shared PicturesByHost, and download_image_task carries
 * each picture through request, status check, book_picture and save_page_picture. Errors travel as
 * ConverterError values up to download_image_task, which logs them and gives an empty result, so
 * one lost picture does not stop the others. A worker writes only the result slot of the position
 * it took, so the slots need no lock.
 */
#include "engine/urls/image_download.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expected>
#include <fstream>

#include "common/net/reason_phrase.hpp"
#include "engine/converter_error.hpp"
#include "engine/engine_log.hpp"
#include "engine/engine_tasks.hpp"
#include "engine/pictures/image_processor.hpp"
#include "engine/urls/log_redaction.hpp"
#include "engine/urls/pictures_by_host.hpp"

namespace converter_core {
namespace {

const std::string log_target = "converter_core::urls";

// The steps run in order and the first failure ends them. The file is written last, so a reply
// with a bad status or unusable bytes leaves nothing in images_dir.
std::expected<SavedPicture, ConverterError> download(const std::string& url,
                                                     const quirevane::common::HttpClient& client,
                                                     const std::filesystem::path& images_dir,
                                                     std::size_t chapter_index, std::size_t image_index) {
    auto response = client.get(url);
    if (!response) {
        switch (response.error().kind) {
            case quirevane::common::HttpError::Kind::Timeout:
                return std::unexpected(network_error(fmt::format("Timeout downloading image: {}", url)));
            case quirevane::common::HttpError::Kind::Request:
                return std::unexpected(network_error(
                    fmt::format("Failed to fetch image {}: {}", url, response.error().message)));
            case quirevane::common::HttpError::Kind::Body:
                return std::unexpected(
                    network_error(fmt::format("Failed to read image bytes: {}", response.error().message)));
        }
    }
    if (response->status < 200 || response->status > 299) {
        return std::unexpected(network_error(fmt::format(
            "HTTP {} downloading image: {}", quirevane::common::status_with_reason(response->status), url)));
    }
    // This view points into the response, which therefore has to stay alive until book_picture has
    // returned.
    std::optional<std::string_view> media_type;
    if (response->content_type) media_type = *response->content_type;
    auto picture = book_picture(std::vector<std::uint8_t>(response->body.begin(), response->body.end()),
                                media_type, url);
    if (!picture) {
        return std::unexpected(processing_error(fmt::format("Unusable image {}: {}", url, picture.error())));
    }
    auto reference = save_page_picture(*picture, images_dir, chapter_index, image_index);
    if (!reference) return std::unexpected(std::move(reference.error()));
    return SavedPicture{std::move(*reference), picture->shown_size};
}

}  // namespace

std::expected<std::string, ConverterError> save_page_picture(const BookPicture& picture,
                                                             const std::filesystem::path& images_dir,
                                                             std::size_t chapter_index,
                                                             std::size_t image_index) {
    // Both indexes count from zero and the name from one: chapter 0, image 2 and "png" give
    // "url_1_img_3.png". Different index pairs give different names, so parallel downloads do not
    // write to the same file.
    const std::string file_name =
        fmt::format("url_{}_img_{}.{}", chapter_index + 1, image_index + 1, picture.extension);
    std::ofstream file(images_dir / file_name, std::ios::binary | std::ios::trunc);
    if (file)
        file.write(reinterpret_cast<const char*>(picture.bytes.data()),
                   static_cast<std::streamsize>(picture.bytes.size()));
    // Written bytes may still sit in the stream's buffer. Flushing here lets a full disk show in
    // the stream's state below; the destructor would drop that error silently.
    if (file) file.flush();
    if (!file)
        return std::unexpected(file_error(fmt::format("Failed to save image: {}", std::strerror(errno))));
    return "images/" + file_name;
}

ImageTaskResult download_image_task(const std::string& url, const quirevane::common::HttpClient& client,
                                    const std::filesystem::path& images_dir, std::size_t chapter_index,
                                    std::size_t image_index) {
    auto log = engine_logger(log_target);
    auto saved = download(url, client, images_dir, chapter_index, image_index);
    if (!saved) {
        // The messages built in download can contain the whole address, so the error text is
        // masked as well as the address itself.
        log->warn("Failed to download image {}: {}", loggable_url(url),
                  loggable_text(display_converter_error(saved.error()), url));
        return std::nullopt;
    }
    log->debug("Successfully downloaded image: {}", loggable_url(url));
    return std::move(*saved);
}

std::vector<ImageTaskResult> run_image_tasks(const std::vector<ImageToDownload>& images,
                                             const quirevane::common::HttpClient& client,
                                             const std::filesystem::path& images_dir,
                                             std::size_t chapter_index, std::size_t at_once) {
    // All slots exist, empty, before the workers start. The vector does not grow afterwards, and a
    // picture that fails keeps its empty slot.
    std::vector<ImageTaskResult> results(images.size());
    std::vector<std::string> urls;
    urls.reserve(images.size());
    for (const ImageToDownload& image : images) urls.push_back(image.url);
    PicturesByHost pictures(urls, picture_downloads_per_host);
    // Each task of the pool is one worker that downloads pictures until none is left.
    const std::size_t workers = std::min(images.size(), std::max<std::size_t>(at_once, 1));
    run_on_engine_pool(workers, workers, [&](std::size_t) {
        while (const std::optional<std::size_t> i = pictures.take()) {
            try {
                // `*i` is the position in `images` and selects the slot; image_index is the
                // picture's number in the article and goes into the file name. The two may differ.
                results[*i] = download_image_task(images[*i].url, client, images_dir, chapter_index,
                                                  images[*i].image_index);
            } catch (...) {
                // A task that ended abnormally gives nothing; its picture leaves the chapter.
            }
            // This stands outside the try block because every take needs its finish, also after an
            // exception. Without it the host's place stays occupied, and workers waiting in take
            // could wait forever.
            pictures.finish(*i);
        }
    });
    return results;
}

}  // namespace converter_core
