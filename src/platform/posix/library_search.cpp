/*
 * Does nothing on POSIX, so shared callers need no platform check.
 */
#include "platform/library_search.hpp"

namespace vesprin::platform {

void load_libraries_from_system_folder_only() {}

}  // namespace vesprin::platform
