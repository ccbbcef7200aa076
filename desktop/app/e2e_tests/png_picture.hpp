#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quirevane::e2e_tests {

// A decoded PNG, RGBA a pixel.
struct PngPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    // Drawn pixels darker than mid grey, as a typeset formula's ink is.
    int dark_pixels() const;
};

std::optional<PngPicture> decode_png(const std::string& bytes);

}  // namespace quirevane::e2e_tests
