#pragma once

// Captured browser tabs to one EPUB book: one chapter per tab, with the tab's pictures saved as
// local files.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/conversion_config.hpp"
#include "engine/converter_error.hpp"

namespace converter_core {

// One picture of a tab: the fields of the browser extension's image record the engine reads.
struct ImageInfo {
    std::string url;  // the address under which the picture is referenced in the tab's content
    std::optional<std::string> data;                       // the picture as a data URL
    std::optional<std::vector<std::uint8_t>> binary_data;  // uploaded bytes; present-but-empty is skipped
    std::optional<std::string> content_type;               // declared media type of binary_data
};

// One captured tab: its title, address, HTML and pictures in the extension's order.
struct TabInfo {
    std::string title;
    std::string url;
    std::string content;
    std::vector<ImageInfo> images;
};

struct TabsConversionOutput {
    std::string epub_path;  // the written book
    std::string file_name;  // the book's file name, as written (a taken name gets " (2)", ...)
};

// Blocks the calling thread until the book is written into config.output_dir. The work folder
// inside config.temp_dir is removed at the end, except after a success with keep_temp_files set.
std::expected<TabsConversionOutput, ConverterError> convert_tabs(const std::vector<TabInfo>& tabs,
                                                                 const std::string& title,
                                                                 const ConversionConfig& config);

}  // namespace converter_core
