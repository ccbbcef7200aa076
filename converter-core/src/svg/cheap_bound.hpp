#pragma once

// What is known of a sanitised SVG picture before it is drawn: the size it gives itself, and a
// cheap bound that refuses a picture whose bytes, elements or embedded pictures' pixels are
// beyond what any drawing of it could finish within its bounds.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace converter_core {

// A size in CSS pixels.
struct PictureSize {
    double width = 0;
    double height = 0;
};

inline constexpr std::size_t svg_max_picture_bytes = std::size_t{32} << 20;
inline constexpr std::size_t svg_max_picture_elements = 500'000;
// All the pixels a picture's embedded PNG, JPEG and GIF pictures decode into, together.
inline constexpr std::uint64_t svg_max_embedded_pixels = 50'000'000;

// The picture's own size: its width and height, else its viewBox (one of them with the viewBox's
// aspect ratio), else 300 by 150 for what is missing; or why it is refused before drawing.
std::expected<PictureSize, std::string> svg_size_within_cheap_bound(std::string_view sanitised_svg);

}  // namespace converter_core
