// Measures the memory that hostile pictures take when a page holds many of them: each case
// stores 16 pictures at once on 16 threads (as a page's picture downloads do) and prints the
// time, the peak resident memory of the process so far and what became of the pictures. The
// decoded-pixel budget should hold the peak near 256 MB above the start whatever the pictures
// claim.
//
//   bench/picture_memory

#include <fmt/format.h>
#include <png.h>
#include <webp/encode.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/pictures/image_processor.hpp"
#include "peak_memory.hpp"
#include "webp_animation.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPictures = 16;

// A whole still WebP of one colour, losslessly coded (a few hundred bytes for any size).
std::vector<std::uint8_t> uniform_webp(int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 0x80);
    std::uint8_t* output = nullptr;
    const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &output);
    std::vector<std::uint8_t> webp(output, output + size);
    WebPFree(output);
    return webp;
}

std::vector<std::uint8_t> uniform_png(std::uint32_t width, std::uint32_t height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * height, 0x80);
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, grey.data(), 0, nullptr);
    std::vector<std::uint8_t> png(size);
    png_image_write_to_memory(&image, png.data(), &size, 0, grey.data(), 0, nullptr);
    png.resize(size);
    png_image_free(&image);
    return png;
}

void measure(std::string_view label, const std::vector<std::uint8_t>& picture) {
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    std::atomic<int> stored = 0;
    for (int i = 0; i < kPictures; ++i) {
        threads.emplace_back([&] {
            if (converter_core::book_picture(picture, std::nullopt, "https://bench.example/p")) ++stored;
        });
    }
    for (auto& thread : threads) thread.join();
    fmt::print("{:<44} {:>9} {:>7.2f} {:>9} {:>7}\n", label, picture.size(),
               std::chrono::duration<double>(Clock::now() - start).count(), peak_memory_kib() / 1024,
               stored.load());
}

}  // namespace

int main() {
    fmt::print("{:<44} {:>9} {:>7} {:>9} {:>7}\n", "16 pictures at once", "bytes", "s", "peak MiB", "stored");
    fmt::print("{:<44} {:>9} {:>7} {:>9} {:>7}\n", "(nothing yet)", "", "", peak_memory_kib() / 1024, "");
    const auto still = uniform_webp(1, 1);
    const std::vector<std::uint8_t> tiny_frame(still.begin() + 12, still.end());
    measure("animation, 48 Mpx canvas, 1x1 frame",
            quirevane::test_support::webp_animation(8000, 6000, 1, 1, tiny_frame));
    measure("animation, 16 Mpx canvas, 1x1 frame",
            quirevane::test_support::webp_animation(4096, 4096, 1, 1, tiny_frame));
    const auto full = uniform_webp(4096, 4096);
    const std::vector<std::uint8_t> full_frame(full.begin() + 12, full.end());
    measure("animation, 16 Mpx canvas, 16 Mpx frame",
            quirevane::test_support::webp_animation(4096, 4096, 4096, 4096, full_frame));
    measure("still WebP, 49 Mpx", uniform_webp(7000, 7000));
    measure("PNG, 49 Mpx", uniform_png(7000, 7000));
    return 0;
}
