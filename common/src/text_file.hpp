#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quirevane::common {

// The whole file as UTF-8 text; the error is the reader's text (the operating system's message,
// or that the content is not valid UTF-8).
std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace quirevane::common
