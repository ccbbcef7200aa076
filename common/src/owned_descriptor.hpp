/*
 * Ties a POSIX descriptor to one object that can be moved but not copied; -1 marks an object that
 * holds none, which is what a move construction leaves behind.
 */
#pragma once

// An open file descriptor with one owner, closed when the owner goes.

#include <unistd.h>

#include <utility>

namespace quirevane::common {

class OwnedDescriptor {
public:
    OwnedDescriptor() = default;
    explicit OwnedDescriptor(int descriptor) : descriptor_(descriptor) {}
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    // Swaps, so the descriptor held before is closed when `other` is destroyed, not at the
    // assignment.
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    ~OwnedDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }

    int get() const { return descriptor_; }
    explicit operator bool() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
};

}  // namespace quirevane::common
