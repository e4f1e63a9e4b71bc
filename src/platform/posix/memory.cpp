#include "platform/memory.hpp"

#include <malloc.h>

namespace vesprin::platform {

void return_large_blocks_promptly() {
  // A fixed threshold also stops glibc from raising it after the first large
  // block is freed, which would put the next ones into heaps that a
  // helper thread's arena never gives back.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

void release_unused_memory() { malloc_trim(0); }

}  // namespace vesprin::platform
