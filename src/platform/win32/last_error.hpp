// The calling thread's last Windows error as text, for the win32
// implementations.
#pragma once
#include <string>

namespace vesprin::platform::win32 {

// os_error_text(GetLastError()): to be called right after the call that
// failed, before another call can replace the code.
[[nodiscard]] std::string last_error_text();

}  // namespace vesprin::platform::win32
