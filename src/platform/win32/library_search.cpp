#include "platform/library_search.hpp"

#include "base/win32/windows.hpp"

namespace vesprin::platform {

void load_libraries_from_system_folder_only() {
  // Looked up rather than imported, so that a system without it still
  // starts the program.
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const auto set_default_directories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_default_directories != nullptr) set_default_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace vesprin::platform
