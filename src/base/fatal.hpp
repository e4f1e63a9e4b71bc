// The fixed fatal paths: errors that cannot happen in a correct build (an
// embedded asset that does not decode, a thread that cannot start).
#pragma once
#include <string_view>

namespace vesprin {

// Writes "{message}: {detail}" and a line feed to standard error, then ends
// the process at once, without unwinding and without running destructors.
[[noreturn]] void fatal(std::string_view message, std::string_view detail);

namespace fatal_path {

// What each system does for fatal() (base/posix/fatal.cpp,
// base/win32/fatal.cpp): write the finished line to standard error as it
// stands, and end the process at once. Only fatal() calls them.
void write_to_standard_error(std::string_view line) noexcept;
[[noreturn]] void abort_now() noexcept;

}  // namespace fatal_path

}  // namespace vesprin
