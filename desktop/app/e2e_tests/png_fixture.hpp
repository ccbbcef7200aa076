#pragma once

#include <cstdint>
#include <string>

namespace quirevane::e2e_tests {

// A PNG file of width x height RGB pixels of noise from `seed`. Noise hardly compresses, so the
// file is close to 3 bytes a pixel, which lets a caller aim at a file size.
std::string noise_png(std::uint32_t width, std::uint32_t height, std::uint32_t seed);

}  // namespace quirevane::e2e_tests
