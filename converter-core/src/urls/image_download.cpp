#include "urls/image_download.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <fstream>
#include <system_error>

#include "converter_error.hpp"
#include "engine_log.hpp"
#include "net/reason_phrase.hpp"
#include "urls/log_redaction.hpp"
#include "urls/page_utilities.hpp"

namespace converter_core {
namespace {

const std::string log_target = "converter_core::urls";

// Holds one permit for as long as it lives.
class Permit {
public:
    explicit Permit(DownloadSemaphore& semaphore) : semaphore_(semaphore) { semaphore_.acquire(); }
    ~Permit() { semaphore_.release(); }
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;

private:
    DownloadSemaphore& semaphore_;
};

std::expected<std::string, ConverterError> download(const std::string& url, const HttpClient& client,
                                                    const std::filesystem::path& images_dir,
                                                    std::size_t chapter_index, std::size_t image_index) {
    auto response = client.get(url);
    if (!response) {
        switch (response.error().kind) {
            case HttpError::Kind::Timeout:
                return std::unexpected(network_error(fmt::format("Timeout downloading image: {}", url)));
            case HttpError::Kind::Request:
                return std::unexpected(network_error(
                    fmt::format("Failed to fetch image {}: {}", url, response.error().message)));
            case HttpError::Kind::Body:
                return std::unexpected(
                    network_error(fmt::format("Failed to read image bytes: {}", response.error().message)));
        }
    }
    if (response->status < 200 || response->status > 299) {
        return std::unexpected(network_error(
            fmt::format("HTTP {} downloading image: {}", status_with_reason(response->status), url)));
    }
    const std::string file_name = fmt::format("url_{}_img_{}.{}", chapter_index + 1, image_index + 1,
                                              image_extension_for(url, response->content_type));
    std::ofstream file(images_dir / file_name, std::ios::binary | std::ios::trunc);
    if (file) file.write(response->body.data(), static_cast<std::streamsize>(response->body.size()));
    if (file) file.flush();
    if (!file)
        return std::unexpected(file_error(fmt::format("Failed to save image: {}", std::strerror(errno))));
    return "images/" + file_name;
}

}  // namespace

ImageTaskResult download_image_task(std::string url, std::shared_ptr<DownloadSemaphore> semaphore,
                                    HttpClient client,
                                    std::shared_ptr<const std::filesystem::path> images_dir,
                                    std::size_t chapter_index, std::size_t image_index) {
    Permit permit(*semaphore);
    auto log = engine_logger(log_target);
    auto saved = download(url, client, *images_dir, chapter_index, image_index);
    if (!saved) {
        log->warn("Failed to download image {}: {}", loggable_url(url),
                  loggable_text(display_converter_error(saved.error()), url));
        return std::nullopt;
    }
    log->debug("Successfully downloaded image: {}", loggable_url(url));
    return std::make_pair(std::move(url), std::move(*saved));
}

std::vector<std::future<ImageTaskResult>> spawn_image_tasks(
    const std::vector<ImageToDownload>& images, const HttpClient& client,
    const std::shared_ptr<DownloadSemaphore>& semaphore,
    const std::shared_ptr<const std::filesystem::path>& images_dir, std::size_t chapter_index) {
    std::vector<std::future<ImageTaskResult>> handles;
    handles.reserve(images.size());
    for (const auto& image : images) {
        auto task = [url = image.url, semaphore, client, images_dir, chapter_index,
                     index = image.image_index]() mutable {
            return download_image_task(std::move(url), std::move(semaphore), std::move(client),
                                       std::move(images_dir), chapter_index, index);
        };
        try {
            handles.push_back(std::async(std::launch::async, task));
        } catch (const std::system_error&) {
            // No thread to be had: the task runs when its result is asked for.
            handles.push_back(std::async(std::launch::deferred, task));
        }
    }
    return handles;
}

}  // namespace converter_core
