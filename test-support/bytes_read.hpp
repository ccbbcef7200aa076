#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace quirevane::test_support {

// The bytes this process has read so far, by any means (the kernel's count in /proc/self/io).
inline std::uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

}  // namespace quirevane::test_support
