#include "engine/svg/outside_references.hpp"

#include <algorithm>
#include <string>

#include "common/ascii_text.hpp"
#include "engine/pictures/data_url.hpp"
#include "engine/pictures/image_codecs.hpp"
#include "engine/svg/style_values.hpp"
#include "engine/svg/text.hpp"

namespace converter_core {
namespace {

// An embedded raster picture a reader can decode within the pixel bound every stored picture
// keeps to.
bool is_bounded_raster(std::string_view value) {
    const auto data = decode_data_url(address_as_read(value));
    return data && !over_pixel_cap(data->bytes);
}

}  // namespace

std::string address_as_read(std::string_view value) {
    const auto is_outer = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!value.empty() && is_outer(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_outer(value.back())) value.remove_suffix(1);
    std::string address;
    for (char c : value) {
        if (c != '\t' && c != '\n' && c != '\r') address += c;
    }
    return address;
}

bool is_allowed_reference(std::string_view element, std::string_view value) {
    const std::string compact = compact_lowered(value);
    if (compact.starts_with("#")) return true;
    if (element != "image" && element != "img") return false;
    for (std::string_view raster :
         {"data:image/png", "data:image/jpeg", "data:image/jpg", "data:image/gif"}) {
        if (compact.starts_with(raster)) return is_bounded_raster(value);
    }
    return false;
}

bool loads_from_outside(std::string_view style) {
    // Each of those needs a parenthesis or an at-sign, however escaped: most values (path data,
    // numbers, colours) have neither and are not read again.
    if (std::ranges::none_of(style, [](char c) { return c == '(' || c == '@' || c == '\\'; })) return false;
    const std::string lowered = quirevane::common::lower_ascii(css_unescaped(style));
    if (lowered.find("@import") != std::string::npos || lowered.find("expression(") != std::string::npos)
        return true;
    for (auto at = lowered.find("url("); at != std::string::npos; at = lowered.find("url(", at + 4)) {
        auto inside = std::string_view(lowered).substr(at + 4);
        inside.remove_prefix(std::min(inside.find_first_not_of(" \t\n\r\f\"'"), inside.size()));
        if (!inside.starts_with("#")) return true;
    }
    return false;
}

}  // namespace converter_core
