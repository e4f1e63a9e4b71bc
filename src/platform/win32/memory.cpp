#include "platform/memory.hpp"

#include <malloc.h>

#include "platform/win32/utf16.hpp"

namespace vesprin::platform {

// The Windows heaps hand blocks above their threshold (512 KiB on 64-bit
// systems) straight to VirtualAlloc and give them back to the system when
// they are freed, whichever thread allocated them: nothing to set up.
void return_large_blocks_promptly() {}

void release_unused_memory() {
  _heapmin();
  HeapCompact(GetProcessHeap(), 0);
}

// Windows has no call that maps fresh private pages ahead of use: each page
// is touched here, a byte read and written back, so that the faults come
// in one tight run before the filling starts.
void make_resident(void* data, std::size_t size) {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const std::size_t page = system.dwPageSize;
  auto* bytes = static_cast<volatile unsigned char*>(data);
  for (std::size_t at = 0; at < size; at += page) bytes[at] = bytes[at];
}

}  // namespace vesprin::platform
