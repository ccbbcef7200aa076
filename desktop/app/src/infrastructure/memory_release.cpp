/*
 * Fixes two glibc malloc thresholds and trims the heap on request.
 */
#include "infrastructure/memory_release.hpp"

#include <malloc.h>

namespace quirevane::infrastructure {

namespace {
constexpr int kMmapThresholdBytes = 1 << 20;
constexpr int kTrimThresholdBytes = 4 << 20;
}  // namespace

void keep_large_blocks_returnable() {
    // Setting either threshold also turns off glibc's automatic adjustment of them.
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
}

void release_free_memory() {
    malloc_trim(0);
}

}  // namespace quirevane::infrastructure
