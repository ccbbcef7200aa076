/*
 * Publishes a new file in one step: the content is written under a temporary name, forced to disk,
 * closed and then hard-linked to the wanted name. TemporaryFile owns the descriptor and the
 * temporary name, so each early return after its construction releases both. After success its
 * destructor removes just the temporary name, and the content stays under the linked one.
 */
#include "auth/exclusive_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quirevane::auth {

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Closes the descriptor (unless closed before) and removes the temporary name in every case.
class TemporaryFile {
public:
    TemporaryFile(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
    ~TemporaryFile() {
        close();
        ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int descriptor() const { return descriptor_; }
    const std::string& path() const { return path_; }
    int close() {
        const int result = descriptor_ >= 0 ? ::close(descriptor_) : 0;
        // Marks the descriptor as closed, so the destructor does not close a number that may by
        // then belong to another file.
        descriptor_ = -1;
        return result;
    }

private:
    int descriptor_;
    std::string path_;
};

}  // namespace

std::expected<void, std::error_code> create_file_exclusively(const std::filesystem::path& path,
                                                             std::string_view content) {
    // A bare name such as "key.dat" has no parent. The target's own folder is used because link()
    // needs both names on one file system.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string pattern = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    // Rewrites the six X in place, so pattern names the real file from here on.
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) return std::unexpected(last_error());
    TemporaryFile temporary(descriptor, pattern);

    if (::fchmod(descriptor, S_IRUSR | S_IWUSR) != 0) return std::unexpected(last_error());
    // write() may take fewer bytes than asked: of 10 bytes with 4 written, 6 remain for the next
    // round.
    while (!content.empty()) {
        const ssize_t written = ::write(descriptor, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(descriptor) != 0) return std::unexpected(last_error());
    if (temporary.close() != 0) return std::unexpected(last_error());
    // link() refuses an existing target, which rename() would replace.
    if (::link(temporary.path().c_str(), path.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

}  // namespace quirevane::auth
