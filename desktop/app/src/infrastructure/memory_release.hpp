#pragma once

namespace quirevane::infrastructure {

// Makes the allocator give large blocks back when they are freed. By default glibc raises its
// mmap threshold to the size of each large block freed (up to 32 MB) and its trim threshold to
// twice that, so after one large hand-over every thread arena keeps tens of megabytes at its top
// that `malloc_trim` never returns (it trims only the main arena's top). Fixed thresholds keep
// large blocks in their own mappings and the arenas' tops small. Called once, at start.
void keep_large_blocks_returnable();

// Hands the free memory of every allocator arena back to the system. After a large request has
// been served, the allocator would otherwise keep the pages its copies took for the rest of the run.
void release_free_memory();

}  // namespace quirevane::infrastructure
