#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quirevane::test_support {

// A decoded PNG, RGBA a pixel.
struct PngPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    // Pixels for which test(r, g, b, a) holds.
    template <typename Test>
    int count(Test test) const {
        int matching = 0;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            matching += test(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]) ? 1 : 0;
        return matching;
    }
    // Drawn pixels darker than mid grey, as a typeset formula's ink is.
    int dark_pixels() const;
    // Whether any pixel of column x is drawn.
    bool column_drawn(int x) const;
};

std::optional<PngPicture> decode_png(std::span<const std::uint8_t> bytes);
std::optional<PngPicture> decode_png(std::string_view bytes);

}  // namespace quirevane::test_support
