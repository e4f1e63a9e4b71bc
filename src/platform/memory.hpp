// The process's memory as the system sees it.
#pragma once

namespace vesprin::platform {

// From now on, large blocks (decoded pictures, font atlases) go back to the
// system as soon as they are freed, whichever thread allocated them, instead
// of staying resident in the allocator's reserve for later use.
void return_large_blocks_promptly();

// Hands memory that has been freed but is still held by the allocator back
// to the system.
void release_unused_memory();

}  // namespace vesprin::platform
