#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace quirevane::auth {

// Creates `path` with `content` and owner-only access, only when nothing is there yet: the bytes
// go to a temporary file in the same folder, are flushed and then linked into place, so the file
// appears whole or not at all. An existing entry is never replaced: that fails with
// std::errc::file_exists.
std::expected<void, std::error_code> create_file_exclusively(const std::filesystem::path& path,
                                                             std::string_view content);

}  // namespace quirevane::auth
