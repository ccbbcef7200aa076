/*
 * Reads whole files and replaces files in one step through POSIX calls, returning failures as
 * error codes. A replacement is written to a temporary file beside the target, synced, closed and
 * then renamed over it, while two small owner classes close the descriptor and delete the
 * temporary file on every early return. A separate clean-up finds leftovers by the same name
 * pattern that the writer uses.
 */
#include "infrastructure/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quirevane::infrastructure {
namespace fs = std::filesystem;

namespace {

// Must be called right after the failing call, before another one changes errno. In a return
// statement it runs before the destructors, so their close and unlink cannot alter the reported
// error.
std::error_code last_error() {
    return {errno, std::generic_category()};
}

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return descriptor_; }
    // Forgets the descriptor even when closing fails, so the destructor cannot close a number that
    // may since belong to another file. A second call returns 0.
    int close() {
        const int result = descriptor_ >= 0 ? ::close(descriptor_) : 0;
        descriptor_ = -1;
        return result;
    }

private:
    int descriptor_;
};

// Removes the temporary file unless it was renamed into place.
class RemoveUnlessKept {
public:
    explicit RemoveUnlessKept(std::string path) : path_(std::move(path)) {}
    ~RemoveUnlessKept() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    RemoveUnlessKept(const RemoveUnlessKept&) = delete;
    RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;

    void keep() { path_.clear(); }

private:
    std::string path_;
};

// write may accept only part of the data: if 4 of 10 bytes are taken, the loop continues with the
// other 6. An interrupted call is repeated.
std::error_code write_all(int descriptor, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(descriptor, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

std::expected<std::string, std::error_code> read_whole_file(const fs::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::unexpected(last_error());
    FileDescriptor owner(descriptor);
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (count == 0) break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
}

namespace {

// The temporary file of `path` is this name followed by six random characters.
std::string temporary_name_prefix(const fs::path& path) {
    return "." + path.filename().string() + ".tmp-";
}

}  // namespace

std::expected<void, std::error_code> write_file_atomically(const fs::path& path, std::string_view content,
                                                           fs::perms permissions) {
    // rename needs write permission on the folder, not on the target, so without this test a
    // read-only file would be replaced.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
        return std::unexpected(last_error());
    }
    // The temporary file has to share the target's folder, because rename does not work across
    // file systems.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string pattern = (folder / temporary_name_prefix(path)).string() + "XXXXXX";
    // Replaces the six X in `pattern` in place, so from here on it holds the real file name.
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) return std::unexpected(last_error());
    FileDescriptor file(descriptor);
    RemoveUnlessKept temporary(pattern);

    // mkostemp creates the file for its owner alone; fchmod sets the requested mode exactly,
    // unaffected by the umask.
    if (::fchmod(descriptor, static_cast<mode_t>(permissions)) != 0) return std::unexpected(last_error());
    if (auto error = write_all(descriptor, content)) return std::unexpected(error);
    // Must precede the rename; otherwise the new name could reach the disk before the data does.
    if (::fsync(descriptor) != 0) return std::unexpected(last_error());
    // Closed explicitly to catch an error that the destructor would ignore.
    if (file.close() != 0) return std::unexpected(last_error());
    if (::rename(pattern.c_str(), path.c_str()) != 0) return std::unexpected(last_error());
    temporary.keep();
    return {};
}

// Must not run while a write to the same path is in progress, since its temporary file would match
// too. Errors are ignored, and a folder that cannot be opened ends the loop at once.
void remove_abandoned_temporary_files(const fs::path& path) {
    const std::string prefix = temporary_name_prefix(path);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code entry_error;
        // For config.toml the prefix ".config.toml.tmp-" has 17 characters, so only names of 23
        // match.
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
            entry->is_regular_file(entry_error)) {
            fs::remove(entry->path(), entry_error);
        }
    }
}

}  // namespace quirevane::infrastructure
