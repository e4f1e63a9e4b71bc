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

}  // namespace vesprin::platform
