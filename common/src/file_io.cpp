/*
 * Reads files through POSIX descriptors and writes them by way of a temporary file beside the
 * target. The bounded readers share one opening step that admits regular files only and one loop
 * that stops at a byte limit. A write runs through create, write and one of the two commits; until
 * a commit succeeds the target keeps its old state, and the AtomicFile's destructor removes the
 * temporary file. Failures come back as error codes taken from errno.
 */
#include "common/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "common/owned_descriptor.hpp"

namespace quirevane::common {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// The temporary file of `target` is this name followed by six random characters.
std::string temporary_name_prefix(const fs::path& target) {
    return "." + target.filename().string() + ".tmp-";
}

}  // namespace

std::expected<std::string, std::error_code> read_whole_file(const fs::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::unexpected(last_error());
    OwnedDescriptor owner(descriptor);
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            // A signal interrupted the read before any byte arrived, so it is simply tried again.
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (count == 0) break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
}

namespace {

// Opens a regular file for reading without waiting for a writer (O_NONBLOCK: opening a pipe must
// not wait; a regular file ignores it); anything else is refused with invalid_argument.
std::expected<int, std::error_code> open_regular_file(const fs::path& path, int extra_flags) {
    // O_NONBLOCK matters only for opening: the check below turns away whatever is not a regular
    // file before anything is read.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra_flags);
    if (descriptor < 0) {
        // With O_NOFOLLOW a link at the path makes open fail with ELOOP; callers get the same code
        // as for a pipe or folder.
        if (errno == ELOOP && (extra_flags & O_NOFOLLOW) != 0)
            return std::unexpected(std::make_error_code(std::errc::invalid_argument));
        return std::unexpected(last_error());
    }
    struct stat status {};
    // Asking the open descriptor rather than the path ensures that the file checked is the file
    // later read, even if the name is replaced meanwhile.
    if (::fstat(descriptor, &status) != 0) {
        // Saved first because close may overwrite errno.
        const auto error = last_error();
        ::close(descriptor);
        return std::unexpected(error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    return descriptor;
}

// At most `max_bytes` bytes from the descriptor's current position, fewer at the end of the file.
std::expected<std::string, std::error_code> read_at_most(int descriptor, std::size_t max_bytes) {
    std::string content;
    char buffer[65536];
    while (content.size() < max_bytes) {
        // The last request shrinks to what is left: for a limit of 70000, at most 65536 bytes and
        // then at most 4464 after a full first read.
        const std::size_t wanted = std::min(sizeof buffer, max_bytes - content.size());
        const ssize_t count = ::read(descriptor, buffer, wanted);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (count == 0) break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
}

}  // namespace

std::expected<std::string, std::error_code> read_regular_file_head(const fs::path& path,
                                                                   std::size_t max_bytes) {
    const auto descriptor = open_regular_file(path, O_NOFOLLOW);
    if (!descriptor) return std::unexpected(descriptor.error());
    OwnedDescriptor owner(*descriptor);
    return read_at_most(*descriptor, max_bytes);
}

std::expected<std::string, std::error_code> read_regular_file_within(const fs::path& path,
                                                                     std::size_t max_bytes) {
    const auto descriptor = open_regular_file(path, 0);
    if (!descriptor) return std::unexpected(descriptor.error());
    OwnedDescriptor owner(*descriptor);
    const auto too_large = std::make_error_code(std::errc::file_too_large);
    struct stat status {};
    // Refuses a file already too large before reading any of it. If fstat fails, the bounded read
    // below still enforces the limit.
    if (::fstat(*descriptor, &status) == 0 && static_cast<std::uintmax_t>(status.st_size) > max_bytes)
        return std::unexpected(too_large);
    // The size may change while it is read: one byte past the bound tells.
    auto content = read_at_most(*descriptor, max_bytes + 1);
    // With a limit of 10, up to 11 bytes are requested: 10 are returned as the whole file, 11 mean
    // it is too large.
    if (content && content->size() > max_bytes) return std::unexpected(too_large);
    return content;
}

std::expected<AtomicFile, std::error_code> AtomicFile::create(const fs::path& target, fs::perms permissions) {
    // Renaming needs write permission on the folder, not on the target, so a read-only target
    // would be replaced without this check. A missing target passes.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) {
        return std::unexpected(last_error());
    }
    // The temporary file must share the target's file system, since neither rename nor link works
    // across two. A bare file name has no parent path and means the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string pattern = (folder / temporary_name_prefix(target)).string() + "XXXXXX";
    // mkostemp replaces the six X in place, so afterwards `pattern` holds the real name:
    // "docs/a.txt" gives "docs/.a.txt.tmp-" and six characters.
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) return std::unexpected(last_error());
    AtomicFile file(descriptor, std::move(pattern), target);
    // mkostemp creates the file for its owner alone; fchmod sets the exact permissions, unaffected
    // by the umask. On failure the error is read before `file` is destroyed and cleans up.
    if (::fchmod(descriptor, static_cast<mode_t>(permissions)) != 0) return std::unexpected(last_error());
    return file;
}

// The source must end up with no descriptor and an empty temporary name, or its destructor would
// close and delete the file the new owner is still writing. Returning from create relies on this.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      temporary_(std::exchange(other.temporary_, {})),
      target_(std::move(other.target_)) {}

AtomicFile::~AtomicFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

// A single call may accept only part of the bytes, so the view shrinks by what was taken until it
// is empty. After an error the temporary file may hold a partial text and should not be committed.
std::expected<void, std::error_code> AtomicFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, std::error_code> AtomicFile::flush_and_close() {
    if (::fsync(descriptor_) != 0) return std::unexpected(last_error());
    // The descriptor is given up before the result is known, so the destructor won't close the
    // same number again after a failure.
    if (::close(std::exchange(descriptor_, -1)) != 0) return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> AtomicFile::commit() {
    if (auto closed = flush_and_close(); !closed) return closed;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return std::unexpected(last_error());
    // The temporary name no longer exists after the rename; clearing it leaves the destructor
    // nothing to unlink. Had the rename failed, the name would stay and be removed there.
    temporary_.clear();
    return {};
}

std::expected<void, std::error_code> AtomicFile::commit_as_new() {
    if (auto closed = flush_and_close(); !closed) return closed;
    // link() refuses an existing target, which rename() would replace.
    if (::link(temporary_.c_str(), target_.c_str()) != 0) return std::unexpected(last_error());
    ::unlink(std::exchange(temporary_, {}).c_str());
    return {};
}

std::expected<void, std::error_code> write_file_atomically(const fs::path& path, std::string_view content,
                                                           fs::perms permissions) {
    auto file = AtomicFile::create(path, permissions);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write(content); !written) return written;
    return file->commit();
}

std::expected<void, std::error_code> create_file_exclusively(const fs::path& path, std::string_view content,
                                                             fs::perms permissions) {
    auto file = AtomicFile::create(path, permissions);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write(content); !written) return written;
    return file->commit_as_new();
}

// Matches by name only and can't tell an abandoned file from one still being written, so call it
// while no AtomicFile for this path is open. An unreadable folder ends the search silently.
void remove_abandoned_temporary_files(const fs::path& path) {
    const std::string prefix = temporary_name_prefix(path);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code entry_error;
        // The 6 equals the number of X given to mkostemp; for "a.txt" the prefix has 11
        // characters, so only names of 17 match.
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
            entry->is_regular_file(entry_error)) {
            fs::remove(entry->path(), entry_error);
        }
    }
}

}  // namespace quirevane::common
