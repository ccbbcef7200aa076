#pragma once

// One program per data folder clears what earlier runs left behind: it holds an exclusive lock
// on a file in the data folder for its whole life. A program started while another holds it
// leaves the other's scratch folders, rows and temporary books alone: it asks the holder to bring
// its window to the front and ends (instance_requests.hpp).

#include <expected>
#include <filesystem>
#include <string>

namespace quirevane {

inline constexpr char kInstanceLockFileName[] = ".instance.lock";

// Why the lock was not taken: another process holds it, or the file could not be opened.
struct InstanceLockRefusal {
    bool held_elsewhere = false;
    std::string reason;
};

// The held lock; released when the process ends (or the value goes).
class InstanceLock {
public:
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Takes the lock on `data_dir`/.instance.lock without waiting.
    static std::expected<InstanceLock, InstanceLockRefusal> take(const std::filesystem::path& data_dir);

private:
    explicit InstanceLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

}  // namespace quirevane
