#pragma once

// Small text operations of the URL list conversion: a label for an address, the title of a page,
// the file extension of a downloaded image and the absolute image sources of an article.

#include <optional>
#include <string>
#include <string_view>

#include "engine/net/url.hpp"

namespace converter_core {

// The host followed by the path ("example.com/a/b"), the bare host for the root path, or the
// address unchanged when it is no absolute address with a host.
std::string url_label(std::string_view url);

// The trimmed text of the page's first <title> element, or nothing when it is missing or blank.
std::optional<std::string> extract_html_title(std::string_view html);

// "jpg", "png", "gif", "webp" or "svg", from the address's last dot, else from the Content-Type.
std::string image_extension_for(std::string_view url, const std::optional<std::string>& content_type);

// Every quoted img src made absolute against `base` ("&amp;" in it read as "&"); data URLs and
// absolute sources without "&amp;" stay as they are.
std::string rewrite_image_sources(std::string_view html, const Url& base);

}  // namespace converter_core
