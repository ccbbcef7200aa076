/*
 * Writes a picture's shown size behind its address as a "#shown=" fragment and reads it back with
 * a pattern that must fit the whole destination.
 */
#include "engine/pictures/drawn_picture_size.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>

namespace converter_core {

std::string whole_pixels(double length) {
    // Rounds first, then clamps, so 0.3 becomes 1 and not 0.
    return std::to_string(std::clamp(std::lround(length), 1L, 999'999L));
}

std::string with_shown_size(std::string_view address, std::string_view width, std::string_view height) {
    return std::string(address) + "#shown=" + std::string(width) + "x" + std::string(height);
}

std::optional<ShownPicture> shown_picture(std::string_view destination) {
    // At most six digits and no leading zero, which matches the range whole_pixels gives.
    static const RE2 pattern("(images/[^#\"'<>]+)#shown=([1-9][0-9]{0,5})x([1-9][0-9]{0,5})");
    ShownPicture picture;
    if (!RE2::FullMatch(re2::StringPiece(destination.data(), destination.size()), pattern, &picture.address,
                        &picture.width, &picture.height))
        return std::nullopt;
    return picture;
}

}  // namespace converter_core
