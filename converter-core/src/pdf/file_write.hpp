#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace converter_core::pdf {

// Creates or truncates the file and writes the bytes; the error is the system's message.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace converter_core::pdf
