#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quirevane::storage {

// The whole file as text; fails with the operating system's error text, or when the bytes are
// not valid UTF-8.
std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace quirevane::storage
