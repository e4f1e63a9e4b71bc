#include "platform/os_error.hpp"

#include "platform/win32/last_error.hpp"
#include "platform/win32/utf16.hpp"

namespace vesprin::platform {

std::string os_error_text(int code) {
  wchar_t* buffer = nullptr;
  // Language 0: the user's language, falling back to US English as the
  // system does; inserts are ignored because no arguments are at hand.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  // The system's texts are sentences ending in ".\r\n": the sentence stays
  // as the system wrote it, and the code follows on the same line.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  std::string message = win32::narrow_lossy(text);
  if (message.empty()) message = "Unknown error";
  return message + " (os error " + std::to_string(code) + ")";
}

std::string win32::last_error_text() { return os_error_text(static_cast<int>(GetLastError())); }

}  // namespace vesprin::platform
