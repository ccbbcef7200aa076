#include "infrastructure/memory_release.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace quirevane::infrastructure {
namespace {

long resident_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return 0;
}

// Allocates a block of the given size, writes to every byte and frees it again; the compiler
// may not leave out the allocation, which it could for a block that is never read.
void use_block(std::size_t size) {
    auto block = std::make_unique_for_overwrite<char[]>(size);
    std::memset(block.get(), 1, size);
    asm volatile("" : : "r"(block.get()) : "memory");
}

// What a large hand-over does on a worker thread: a block as large as the pictures, given back
// at once, then a copy of most of its size.
void work_like_a_large_hand_over() {
    use_block(24 << 20);
    use_block(20 << 20);
}

TEST(MemoryRelease, AWorkerThreadsLargeBlocksGoBackToTheSystemOnceFreed) {
    keep_large_blocks_returnable();
    release_free_memory();
    const long before = resident_kb();

    std::thread(work_like_a_large_hand_over).join();
    release_free_memory();

    // Left to itself the allocator kept the 20 MB copy in the thread's arena for good.
    EXPECT_LT(resident_kb() - before, 8 * 1024) << "resident kB before " << before;
}

}  // namespace
}  // namespace quirevane::infrastructure
