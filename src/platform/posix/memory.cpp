#include "platform/memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vesprin::platform {

void return_large_blocks_promptly() {
  // A fixed threshold also stops glibc from raising it after the first large
  // block is freed, which would put the next ones into heaps that a
  // helper thread's arena never gives back.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

void release_unused_memory() { malloc_trim(0); }

void make_resident(void* data, std::size_t size) {
  // madvise works on whole pages: those that lie entirely inside the range
  // (the partial ones at either end are faulted in as before).
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
  if (end <= begin) return;
  // The kernel allocates and maps every page in one call. Before Linux 5.14
  // it refuses (EINVAL), and the pages come one fault at a time instead.
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace vesprin::platform
