/*
 * Builds a reproducible noise picture and has libpng encode it straight into a string. `noise_png`
 * owns the pixels, the row pointers and the `PngWriter`, and hands plain pointers to `write_rgb`,
 * which reports a libpng error as false so that the exception is thrown outside the reach of
 * longjmp.
 */
#include "png_fixture.hpp"

#include <png.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace quirevane::e2e_tests {

namespace {

// Owns libpng's write and info structs.
struct PngWriter {
    // Declaration order matters here: `info` is created from `png`, so `png` must be initialised
    // first. If either creation fails `info` is null, so callers need to check just that one.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

void append_to_string(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Kept apart from any C++ object with a destructor, which libpng's longjmp would skip.
bool write_rgb(png_structp png, png_infop info, std::string* file, png_bytepp rows, std::uint32_t width,
               std::uint32_t height) {
    // libpng jumps back here on an error in the calls below.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, file, append_to_string, nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

}  // namespace

std::string noise_png(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 random(seed);
    // Widening before the multiplication keeps large sizes from wrapping at 32 bits: 40000 x 40000
    // x 3 is 4.8 billion.
    std::vector<png_byte> pixels(static_cast<std::size_t>(width) * height * 3);
    for (auto& byte : pixels) byte = static_cast<png_byte>(random());
    // The rows point into `pixels`, which must not be resized from here on. With width 4, row 2
    // starts at byte 24.
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y)
        rows[y] = pixels.data() + static_cast<std::size_t>(y) * width * 3;

    std::string file;
    PngWriter writer;
    if (!writer.info) throw std::runtime_error("libpng could not start");
    if (!write_rgb(writer.png, writer.info, &file, rows.data(), width, height))
        throw std::runtime_error("libpng failed to write the image");
    return file;
}

}  // namespace quirevane::e2e_tests
