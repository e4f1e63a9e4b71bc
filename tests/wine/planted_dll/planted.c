/* A DLL that only notes that it was loaded: copies of it are planted beside
 * a Windows program under the names of DLLs that the program, or a library
 * it uses, loads at run time (tests/wine/launcher_start_test.cpp). Loading
 * it creates "<its own path>.loaded" and then fails, so that the program
 * goes on as without that DLL. Plain C on the Windows API alone: it needs
 * no runtime DLL beside it. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  WCHAR path[MAX_PATH + 16];
  const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return FALSE;
  lstrcpyW(path + length, L".loaded");
  const HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  return FALSE;
}
