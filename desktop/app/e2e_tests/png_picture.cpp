/*
 * Decodes a PNG held in memory to RGBA bytes and counts its dark, mostly opaque pixels.
 */
#include "png_picture.hpp"

#include <png.h>

#include <algorithm>

namespace quirevane::e2e_tests {

int PngPicture::dark_pixels() const {
    int dark = 0;
    // The brightest channel decides: opaque (0,0,0) counts, opaque (200,0,0) does not, and black
    // with alpha 128 is too transparent.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        dark += rgba[i + 3] > 128 && std::max({rgba[i], rgba[i + 1], rgba[i + 2]}) < 110 ? 1 : 0;
    return dark;
}

std::optional<PngPicture> decode_png(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    // The format must be set before PNG_IMAGE_SIZE, which derives the buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    PngPicture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

}  // namespace quirevane::e2e_tests
