// The fixed fatal paths: errors that cannot happen in a correct build (an
// embedded asset that does not decode, a thread that cannot start).
#pragma once
#include <string_view>

namespace vesprin {

// Writes "{message}: {detail}" and a line feed to standard error, then ends
// the process at once, without unwinding and without running destructors.
[[noreturn]] void fatal(std::string_view message, std::string_view detail);

// "{message}" alone, for failures that carry no further description.
[[noreturn]] void fatal(std::string_view message);

}  // namespace vesprin
