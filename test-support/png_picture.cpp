/*
 * Decodes PNG bytes held in memory to 8-bit RGBA through libpng's simplified API and answers
 * questions about the pixels. Both decoders give nullopt when libpng cannot begin or finish the
 * read.
 */
#include "png_picture.hpp"

#include <png.h>

#include <algorithm>

namespace quirevane::test_support {

int PngPicture::dark_pixels() const {
    return count([](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        return a > 128 && std::max({r, g, b}) < 110;
    });
}

bool PngPicture::column_drawn(int x) const {
    for (int y = 0; y < height; ++y)
        if (rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] > 2) return true;
    return false;
}

std::optional<PngPicture> decode_png(std::span<const std::uint8_t> bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    // Set before the buffer is sized, as PNG_IMAGE_SIZE depends on it: with four one-byte
    // channels, 10 by 5 pixels need 200 bytes.
    image.format = PNG_FORMAT_RGBA;
    PngPicture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

std::optional<PngPicture> decode_png(std::string_view bytes) {
    return decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace quirevane::test_support
