#include "platform/machine_id.hpp"
#include "platform/win32/utf16.hpp"  // <windows.h>

#include <string>

#include "platform/os_error.hpp"

namespace vesprin::platform {

Expected<std::string> machine_id() {
  // The 64-bit view: a 32-bit process would otherwise be shown the
  // redirected key, which has no MachineGuid.
  constexpr DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY;
  const wchar_t* key = L"SOFTWARE\\Microsoft\\Cryptography";
  DWORD size = 0;
  LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, key, L"MachineGuid", flags, nullptr, nullptr, &size);
  if (status == ERROR_SUCCESS && size > 0) {
    std::wstring value(size / sizeof(wchar_t), L'\0');
    status = RegGetValueW(HKEY_LOCAL_MACHINE, key, L"MachineGuid", flags, nullptr, value.data(), &size);
    if (status == ERROR_SUCCESS) {
      value.resize(size / sizeof(wchar_t));
      while (!value.empty() && value.back() == L'\0') value.pop_back();
      const auto text = win32::narrow(value);
      if (!text) return fail("the machine's identifier is not Unicode text");
      return machine_id_from_text(*text);
    }
  }
  return fail("the machine's identifier cannot be read: " + os_error_text(static_cast<int>(status)));
}

}  // namespace vesprin::platform
