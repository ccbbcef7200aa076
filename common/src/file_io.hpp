#pragma once

// Whole files read at once, and files replaced so that a crash never leaves a torn one.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quirevane::common {

inline constexpr std::filesystem::perms default_file_permissions =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
    std::filesystem::perms::group_read | std::filesystem::perms::others_read;

// The whole file's bytes.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// At most the first `max_bytes` bytes of a regular file, read without following a link at `path`
// and without waiting for a writer: a link, a pipe, a device or a folder is refused (not opened
// for reading or not read) with std::errc::invalid_argument.
std::expected<std::string, std::error_code> read_regular_file_head(const std::filesystem::path& path,
                                                                   std::size_t max_bytes);

// The bytes of the regular file at `path` (a link there is followed), or std::errc::file_too_large
// when it holds more than `max_bytes`: no more than `max_bytes` + 1 bytes are ever read. A pipe, a
// device or a folder is refused with std::errc::invalid_argument without waiting for a writer.
std::expected<std::string, std::error_code> read_regular_file_within(const std::filesystem::path& path,
                                                                     std::size_t max_bytes);

// A file written as a temporary file in its target's folder and renamed over the target only by
// `commit`, after its bytes were flushed to disk; one never committed is removed when the owner
// goes. A target that exists but may not be written is refused (permission denied) rather than
// replaced.
class AtomicFile {
public:
    // `permissions` apply to the new file (before the rename).
    static std::expected<AtomicFile, std::error_code> create(
        const std::filesystem::path& target, std::filesystem::perms permissions = default_file_permissions);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    std::expected<void, std::error_code> write(std::string_view bytes);
    // Flushes, closes and renames the file over the target.
    std::expected<void, std::error_code> commit();
    // Flushes, closes and links the file in at the target only where nothing is there yet: an
    // existing entry is left alone and the call fails with std::errc::file_exists.
    std::expected<void, std::error_code> commit_as_new();

private:
    std::expected<void, std::error_code> flush_and_close();

    AtomicFile(int descriptor, std::string temporary, std::filesystem::path target)
        : descriptor_(descriptor), temporary_(std::move(temporary)), target_(std::move(target)) {}

    int descriptor_ = -1;
    std::string temporary_;  // empty once renamed or handed over
    std::filesystem::path target_;
};

// Replaces `path` with `content` through an AtomicFile.
std::expected<void, std::error_code> write_file_atomically(
    const std::filesystem::path& path, std::string_view content,
    std::filesystem::perms permissions = default_file_permissions);

// Creates `path` with `content` and `permissions` through an AtomicFile, only when nothing is
// there yet (std::errc::file_exists otherwise); the file appears whole or not at all.
std::expected<void, std::error_code> create_file_exclusively(
    const std::filesystem::path& path, std::string_view content,
    std::filesystem::perms permissions = default_file_permissions);

// Removes the temporary files that write_file_atomically made for `path` and a run that ended
// while writing left behind; only files of that exact name shape are touched.
void remove_abandoned_temporary_files(const std::filesystem::path& path);

}  // namespace quirevane::common
