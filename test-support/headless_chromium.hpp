#pragma once

#include <filesystem>
#include <optional>

#include "png_picture.hpp"

namespace quirevane::test_support {

// A screenshot of a local page as headless Chromium shows it in a window of that size, at one
// device pixel per CSS pixel, from a fresh profile (without a sandbox only when run as root);
// nothing when Chromium cannot be started or writes no picture.
std::optional<PngPicture> chromium_screenshot(const std::filesystem::path& page, int width, int height);

}  // namespace quirevane::test_support
