#include "platform/paths.hpp"

#include <vector>

#include "platform/os_error.hpp"
#include "platform/win32/last_error.hpp"
#include "platform/win32/utf16.hpp"

namespace vesprin::platform {

Expected<std::filesystem::path> executable_path() {
  // A path may be longer than MAX_PATH: the buffer grows until the answer
  // fits (a truncated answer fills the buffer completely).
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return fail(win32::last_error_text());
    if (length < size) return std::filesystem::path(std::wstring(buffer.data(), length));
    if (buffer.size() >= 32768 * 2) return fail(os_error_text(ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(buffer.size() * 2);
  }
}

Expected<std::filesystem::path> current_directory() {
  // Another thread may change the directory between the two calls: asked
  // again until the answer fits.
  for (;;) {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return fail(win32::last_error_text());
    std::wstring buffer(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
    if (length == 0) return fail(win32::last_error_text());
    if (length < needed) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
  }
}

std::filesystem::path temp_directory() {
  // The answer of GetTempPathW is at most MAX_PATH + 1 characters long.
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  if (length > 0 && length <= MAX_PATH + 1) return std::filesystem::path(std::wstring(buffer, length));
  // GetTempPathW itself ends with the Windows folder when TMP, TEMP and
  // USERPROFILE all fail it.
  const UINT windows_length = GetWindowsDirectoryW(buffer, MAX_PATH + 2);
  if (windows_length > 0 && windows_length <= MAX_PATH + 1)
    return std::filesystem::path(std::wstring(buffer, windows_length));
  return std::filesystem::path(L".");
}

std::optional<std::string> environment_variable(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  const auto wide_name = win32::widen(name);
  if (!wide_name) return std::nullopt;
  std::wstring value(64, L'\0');
  for (;;) {
    // An empty value also answers 0; only the error code tells it from an
    // unset variable.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_SUCCESS) return std::string();
      return std::nullopt;
    }
    if (length < value.size()) {
      value.resize(length);
      // A value that is not valid UTF-16 counts as unset.
      return win32::narrow(value);
    }
    // Too small: `length` is the size needed, terminator included.
    value.assign(length, L'\0');
  }
}

}  // namespace vesprin::platform
