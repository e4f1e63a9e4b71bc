#include "platform/started_signal.hpp"

#include "platform/os_error.hpp"
#include "platform/win32/utf16.hpp"

namespace vesprin::platform {

Expected<void> signal_started(std::string_view name) {
  const auto wide = win32::widen(name);
  if (!wide) return fail(os_error_text(ERROR_NO_UNICODE_TRANSLATION));
  // Only the right to set it: nothing else may be done to the object.
  const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, wide->c_str());
  if (event == nullptr) return fail(os_error_text(static_cast<int>(GetLastError())));
  const bool set = SetEvent(event) != 0;
  const DWORD error = GetLastError();
  CloseHandle(event);
  if (!set) return fail(os_error_text(static_cast<int>(error)));
  return {};
}

}  // namespace vesprin::platform
