#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quirevane::infrastructure {

// The whole file's bytes.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// Replaces `path` with `content` so that a crash never leaves a torn file: the bytes go to a
// temporary file in the same folder, are flushed to disk and renamed over the target. A target
// that exists but may not be written is refused (permission denied) rather than replaced.
// `permissions` applies to the new file (before the rename).
std::expected<void, std::error_code> write_file_atomically(
    const std::filesystem::path& path, std::string_view content,
    std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);

// Removes the temporary files that write_file_atomically made for `path` and a run that ended
// while writing left behind; only files of that exact name shape are touched.
void remove_abandoned_temporary_files(const std::filesystem::path& path);

}  // namespace quirevane::infrastructure
