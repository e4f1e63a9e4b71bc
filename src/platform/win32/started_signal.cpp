#include "platform/started_signal.hpp"

#include "platform/os_error.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/last_error.hpp"
#include "platform/win32/utf16.hpp"

namespace vesprin::platform {

Expected<void> signal_started(std::string_view name) {
  const auto wide = win32::widen(name);
  if (!wide) return fail(os_error_text(ERROR_NO_UNICODE_TRANSLATION));
  // Only the right to set it: nothing else may be done to the object.
  const win32::Handle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, wide->c_str()));
  if (!event.valid()) return fail(win32::last_error_text());
  if (SetEvent(event.get()) == 0) return fail(win32::last_error_text());
  return {};
}

}  // namespace vesprin::platform
