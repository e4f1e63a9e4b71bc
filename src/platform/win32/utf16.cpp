/*
 * Converts between UTF-8 and UTF-16 with two system calls each way, one to measure and one to fill
 * a string of that size; both narrowing functions share a helper and differ only in its flags.
 */
#include "platform/win32/utf16.hpp"

#include <climits>

namespace vesprin::platform::win32 {

std::optional<std::wstring> widen(std::string_view text) {
  // The system call fails on a length of zero, so empty text is answered here and 0 below means
  // failure.
  if (text.empty()) return std::wstring();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int size = static_cast<int>(text.size());
  // The explicit length carries embedded NULs through and keeps a terminator out of the count.
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), needed) != needed)
    return std::nullopt;
  return wide;
}

namespace {

std::optional<std::string> to_utf8(std::wstring_view text, DWORD flags) {
  if (text.empty()) return std::string();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int size = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_UTF8, flags, text.data(), size, narrow.data(), needed, nullptr, nullptr) != needed)
    return std::nullopt;
  return narrow;
}

}  // namespace

std::optional<std::string> narrow(std::wstring_view text) { return to_utf8(text, WC_ERR_INVALID_CHARS); }

// Empty text also stands for a failed conversion, such as one of more than INT_MAX units.
std::string narrow_lossy(std::wstring_view text) { return to_utf8(text, 0).value_or(std::string()); }

}  // namespace vesprin::platform::win32
