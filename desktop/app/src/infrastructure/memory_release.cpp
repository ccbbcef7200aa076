#include "infrastructure/memory_release.hpp"

#include <malloc.h>

namespace quirevane::infrastructure {

void release_free_memory() {
    malloc_trim(0);
}

}  // namespace quirevane::infrastructure
