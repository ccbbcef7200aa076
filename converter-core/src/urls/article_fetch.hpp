#pragma once

// One web address to the title and body of one chapter: the page is fetched (one retry), reduced
// to its readable article, its images downloaded next to the chapter, and its headings
// re-levelled.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "engine/converter_error.hpp"
#include "engine/epub/epub_documents.hpp"

namespace converter_core {

struct ExtractedPage {
    std::string title;      // never empty
    std::string content;    // HTML fragment; downloaded images point under "images/"
    TextLanguage language;  // the page's lang and dir
};

inline constexpr std::uint64_t max_page_bytes = 32ull * 1024 * 1024;
inline constexpr std::uint64_t max_image_bytes = 64ull * 1024 * 1024;
inline constexpr std::size_t image_downloads_per_page = 8;

// The limits of one page fetch. fetch_and_extract uses the defaults with its time limit.
struct PageFetchLimits {
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};  // each request, whole
    std::chrono::milliseconds retry_pause{std::chrono::seconds(2)};
    std::uint64_t max_page_bytes = converter_core::max_page_bytes;
    std::uint64_t max_image_bytes = converter_core::max_image_bytes;
};

// `index` is the 0-based position of the address in its list; `images_dir` exists already.
std::expected<ExtractedPage, ConverterError> fetch_and_extract(const std::string& url,
                                                               const std::filesystem::path& images_dir,
                                                               std::size_t index, std::uint64_t timeout_secs);

std::expected<ExtractedPage, ConverterError> fetch_and_extract(const std::string& url,
                                                               const std::filesystem::path& images_dir,
                                                               std::size_t index,
                                                               const PageFetchLimits& limits);

}  // namespace converter_core
