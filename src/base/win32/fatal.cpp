#include <cstdlib>

#include "base/fatal.hpp"
#include "base/win32/windows.hpp"

namespace vesprin::fatal_path {

// The launcher is a window program: its standard error is usually no
// console at all, only a redirected file or pipe when someone set one up.
// The text goes straight to that handle, past the C runtime's buffers.
void write_to_standard_error(std::string_view line) noexcept {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  std::string_view rest = line;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0) return;
    rest.remove_prefix(written);
  }
}

// Like abort(): no unwinding, no destructors, no atexit handlers, exit code
// 3 as the C runtime's abort gives, but without the runtime's message box,
// which would leave a window program hanging on a dialog.
[[noreturn]] void abort_now() noexcept {
  TerminateProcess(GetCurrentProcess(), 3);
  std::_Exit(3);
}

}  // namespace vesprin::fatal_path
