#pragma once

namespace quirevane::infrastructure {

// Hands the free memory of every allocator arena back to the system. After a large request has
// been served, the allocator would otherwise keep the pages its copies took for the rest of the run.
void release_free_memory();

}  // namespace quirevane::infrastructure
