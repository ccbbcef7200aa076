#pragma once

// One program per data folder clears what earlier runs left behind: it holds an exclusive lock
// on a file in the data folder for its whole life, and a program started while another holds
// it leaves the other's scratch folders, rows and temporary books alone.

#include <filesystem>
#include <optional>

namespace quirevane {

inline constexpr char kInstanceLockFileName[] = ".instance.lock";

// The held lock; released when the process ends (or the value goes).
class InstanceLock {
public:
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Takes the lock on `data_dir`/.instance.lock without waiting; nothing when another process
    // holds it or the file cannot be opened.
    static std::optional<InstanceLock> take(const std::filesystem::path& data_dir);

private:
    explicit InstanceLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

}  // namespace quirevane
