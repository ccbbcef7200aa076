#pragma once

// Picture headers and re-encoding for books: declared pixel sizes, WebP to JPEG and BMP to PNG.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace converter_core {

// Pictures larger than this are not decoded (a hostile header could ask for gigabytes).
inline constexpr std::uint64_t max_decoded_pixels = 50'000'000;
// An animated WebP's canvas larger than this (4096 x 4096) is refused: no animation of a web
// page needs more, and only its first frame is kept.
inline constexpr std::uint64_t max_animation_canvas_pixels = 16'777'216;

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t pixels() const { return static_cast<std::uint64_t>(width) * height; }
};

// The pixel size a PNG, GIF, JPEG, WebP or BMP header declares, read without decoding the
// picture; nothing when the bytes are none of these or the header is cut short.
std::optional<PixelSize> declared_pixel_size(const std::vector<std::uint8_t>& bytes);

// The error text for a picture whose declared size is over max_decoded_pixels, or nothing.
std::optional<std::string> over_pixel_cap(const std::vector<std::uint8_t>& bytes);

struct WebpConversionFailure {
    enum class Stage : std::uint8_t { Decode, Encode };
    Stage stage;
    std::string message;  // the codec's own text
};

// Decodes WebP bytes and encodes them as JPEG of quality 75; alpha is dropped, not blended. An
// animation gives its first frame at the frame's own size. Decoding waits for its share of the
// decoded-pixel budget (decode_budget.hpp).
std::expected<std::vector<std::uint8_t>, WebpConversionFailure> webp_to_jpeg(
    const std::vector<std::uint8_t>& webp);

// Decodes an uncompressed or bit-field BMP (1, 4, 8, 16, 24 or 32 bits per pixel) and encodes it
// as PNG; the error names what could not be read.
std::expected<std::vector<std::uint8_t>, std::string> bmp_to_png(const std::vector<std::uint8_t>& bmp);

}  // namespace converter_core
