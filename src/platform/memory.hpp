// The process's memory as the system sees it.
#pragma once
#include <cstddef>

namespace vesprin::platform {

// From now on, large blocks (decoded pictures, font atlases) go back to the
// system as soon as they are freed, whichever thread allocated them, instead
// of staying resident in the allocator's reserve for later use.
void return_large_blocks_promptly();

// Hands memory that has been freed but is still held by the allocator back
// to the system.
void release_unused_memory();

// Makes the pages of [data, data + size), memory of the caller's that it is
// about to fill, resident and writable now, in one step where the system
// offers one, instead of one page fault at a time as the filling reaches
// them. What the memory holds is kept.
void make_resident(void* data, std::size_t size);

}  // namespace vesprin::platform
