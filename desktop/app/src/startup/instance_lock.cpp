/*
 * Takes an exclusive flock on a file in the data folder and ties it to a descriptor that the
 * InstanceLock value owns. The lock lasts as long as that descriptor is open, so a crash releases
 * it too, and the file left on disk means nothing by itself.
 */
#include "startup/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace quirevane {

// The source is left with -1 so that its destructor closes nothing; otherwise the lock would be
// dropped as soon as the moved-from value went.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

InstanceLock::~InstanceLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::expected<InstanceLock, InstanceLockRefusal> InstanceLock::take(const std::filesystem::path& data_dir) {
    if (data_dir.empty()) return std::unexpected(InstanceLockRefusal{false, "there is no data folder"});
    const std::filesystem::path path = data_dir / kInstanceLockFileName;
    // Not inherited by programs this one starts, so a restart can take the lock itself.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A symbolic link at this name also ends here, because O_NOFOLLOW makes the open fail.
    if (descriptor < 0)
        return std::unexpected(InstanceLockRefusal{false, std::string("cannot open ") +
                                                              kInstanceLockFileName + ": " +
                                                              std::generic_category().message(errno)});
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close(), which may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK)
            return std::unexpected(InstanceLockRefusal{true, "another program holds it"});
        return std::unexpected(InstanceLockRefusal{false, std::string("cannot lock ") +
                                                              kInstanceLockFileName + ": " +
                                                              std::generic_category().message(error)});
    }
    return InstanceLock(descriptor);
}

}  // namespace quirevane
