#pragma once

// A list of web addresses to one EPUB book: every address is fetched and reduced to its article
// by a task of its own, four at a time, and becomes one chapter in list order; an address that
// fails becomes a short chapter naming the address and the error.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/conversion_config.hpp"
#include "engine/converter_error.hpp"

namespace converter_core {

struct UrlConversionOptions {
    std::size_t max_concurrent_urls = 4;  // addresses fetched at the same time
    std::uint64_t timeout_secs = 60;      // time limit of every request of a page and its images
};

enum class UrlStatus : std::uint8_t { Processing, Success, Failed };

// One progress report: an address changed its state.
struct UrlProgress {
    std::uint64_t current = 0;  // 0-based position of the address in the list
    std::uint64_t total = 0;    // number of addresses in the list
    std::string url;
    UrlStatus status = UrlStatus::Processing;
    std::optional<std::string> error;  // the error's display text for failed, else none
};

// Receives every report, called from several worker threads at once: it must be safe for that.
// An empty function means no progress is reported.
using UrlProgressSink = std::function<void(const UrlProgress&)>;

struct UrlConversionResult {
    std::string url;
    bool success = false;
    std::optional<std::string> error_message;  // the error's display text when success is false
};

struct UrlsConversionOutput {
    std::string epub_path;
    std::string file_name;                         // as written (a taken name gets " (2)", ...)
    std::vector<UrlConversionResult> url_results;  // one per address, in list order
};

// Blocks the calling thread until the book is written into config.output_dir; the addresses are
// processed on worker threads of the conversion's own. For each address the sink gets
// "processing" and then "success" or "failed". The work folder inside config.temp_dir is removed
// at the end, except after a success with keep_temp_files set.
std::expected<UrlsConversionOutput, ConverterError> convert_urls(const std::vector<std::string>& urls,
                                                                 const std::string& title,
                                                                 const UrlProgressSink& progress,
                                                                 const ConversionConfig& config,
                                                                 const UrlConversionOptions& options = {});

}  // namespace converter_core
