#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json/record_descriptor.hpp"

namespace quirevane::records {

// One image of a browser tab. Empty optional members are left out when written, never null.
struct ImageInfo {
    std::optional<std::string> id;
    std::string url;
    std::optional<std::string> data;
    std::optional<std::vector<std::uint8_t>> binary_data;
    std::optional<std::string> content_type;
    std::string alt;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Names bytes the program holds for this image instead of carrying them (see
    // services::HandOverPictures); only between the bridge, the window and the tabs conversion.
    std::optional<std::string> binary_ref;

    bool operator==(const ImageInfo&) const = default;
};

// One browser tab as the extension sends it.
struct TabInfo {
    std::string title;
    std::string url;
    std::string content;
    std::vector<ImageInfo> images;

    bool operator==(const TabInfo&) const = default;
};

template <>
struct RecordDescription<ImageInfo> {
    static constexpr auto descriptor = describe<ImageInfo>(
        "ImageInfo", left_out_when_empty("id", &ImageInfo::id), required("url", &ImageInfo::url),
        left_out_when_empty("data", &ImageInfo::data),
        left_out_when_empty("binary_data", &ImageInfo::binary_data),
        left_out_when_empty("content_type", &ImageInfo::content_type), required("alt", &ImageInfo::alt),
        required("width", &ImageInfo::width), required("height", &ImageInfo::height),
        left_out_outside_array_form("binary_ref", &ImageInfo::binary_ref));
};

template <>
struct RecordDescription<TabInfo> {
    static constexpr auto descriptor =
        describe<TabInfo>("TabInfo", required("title", &TabInfo::title), required("url", &TabInfo::url),
                          required("content", &TabInfo::content), required("images", &TabInfo::images));
};

// The whole text is one JSON array of tabs; only whitespace may follow.
std::expected<std::vector<TabInfo>, std::string> parse_tab_list(std::string_view text);
// Compact JSON text of the tabs.
std::string write_tab_list(const std::vector<TabInfo>& tabs);
// The tabs as a value tree (the payload of "tabs_received").
nlohmann::json tab_list_to_value(const std::vector<TabInfo>& tabs);

}  // namespace quirevane::records
