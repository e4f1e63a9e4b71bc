// A Windows program for the launcher's tests under Wine, driven from
// Linux (tests/wine). What it does depends on the name it is started under:
//
//   powershell.exe  Stands in for Windows PowerShell, whose Wine version is
//                   a stub that runs nothing. Appends its command line's
//                   arguments, one a line, then "cwd: <its current
//                   folder>", to the file named by VESPRIN_WINE_RECORD, then
//                   does what the launcher asks of PowerShell:
//                   `Start-Process "<program>" -ArgumentList "<a>, <b>"`
//                   starts the program with those arguments and does not
//                   wait for it, and notes "started" (or "start failed: ").
//   cmd.exe,        Planted beside the launcher or in its current folder,
//   tasklist.exe    where the standard program search would find them
//                   before the system's: notes "<name>" in planted.txt
//                   beside itself; tasklist.exe also names a running game,
//                   so that a launcher that ran it would refuse to play.
//   anything else   A command:
//     proxy-settings FLAGS PROXY BYPASS SCRIPT
//                   Writes the current user's Internet settings record
//                   (DefaultConnectionSettings) as Windows' settings dialog
//                   does; FLAGS as its decimal flags (1 direct, 2 fixed
//                   proxy, 4 configuration script, 8 detection).
//     proxy-settings clear
//                   Removes the record (Windows then detects automatically).
//     update-flow   Runs the launcher's update flow, built with the same
//                   settings as the end-to-end launcher, and prints each
//                   update event as one line (support/update_events.hpp).
//     foreground-window
//                   Prints the program file of the process whose window is
//                   in the foreground (Windows' own view, whatever X shows),
//                   followed by " (minimized)" when that window is, or
//                   "none".
//     minimize-windows PROGRAM
//                   Minimizes the visible top-level windows of the
//                   processes that run the program file PROGRAM.
//     load-library NAME
//                   Loads the DLL NAME with the standard search, as a
//                   library does that the launcher uses, and prints
//                   "loaded" or "not loaded".
//
// Exit code 0 on success, 2 for a command it does not know.
#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/utf16.hpp"
#include "support/update_events.hpp"
#include "updater/channel.hpp"
#include "updater/update_thread.hpp"

namespace {

using vesprin::platform::win32::narrow_lossy;

std::vector<std::wstring> arguments() {
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> result(list, list + count);
  LocalFree(list);
  return result;
}

std::wstring own_path() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::wstring folder_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

void append_line(const std::wstring& file, const std::string& line) {
  if (file.empty()) return;
  std::ofstream(file.c_str(), std::ios::binary | std::ios::app) << line << "\n";
}

std::wstring variable(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
  return length > 0 && length < 32768 ? std::wstring(buffer, length) : std::wstring();
}

std::wstring unquoted(const std::wstring& text) {
  if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') return text.substr(1, text.size() - 2);
  return text;
}

// Start-Process "<program>" [-ArgumentList "<a>, <b>, ..."], as the
// launcher hands over an installer program.
int powershell(const std::vector<std::wstring>& args) {
  const std::wstring record = variable(L"VESPRIN_WINE_RECORD");
  for (std::size_t i = 1; i < args.size(); ++i) append_line(record, narrow_lossy(args[i]));
  wchar_t folder[32768];
  const DWORD folder_length = GetCurrentDirectoryW(32768, folder);
  append_line(record, "cwd: " + narrow_lossy(std::wstring(folder, folder_length < 32768 ? folder_length : 0)));
  std::size_t i = 1;
  while (i < args.size() && args[i] != L"Start-Process") ++i;
  if (i + 1 >= args.size()) return 1;
  const std::wstring program = unquoted(args[i + 1]);
  std::wstring line = L"\"" + program + L"\"";
  if (i + 3 < args.size() && args[i + 2] == L"-ArgumentList") {
    std::wstring list = args[i + 3];
    for (std::size_t comma; (comma = list.find(L", ")) != std::wstring::npos;) list.replace(comma, 2, L" ");
    line += L" " + list;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    append_line(record, "start failed: " + std::to_string(GetLastError()));
    return 1;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  append_line(record, "started");
  return 0;
}

int planted(const std::wstring& name) {
  append_line(folder_of(own_path()) + L"planted.txt", narrow_lossy(name));
  if (name == L"tasklist.exe") std::fputs("\"vesprin-desktop.exe\",\"4242\",\"Console\",\"1\",\"1.234 K\"\r\n", stdout);
  return 0;
}

constexpr const wchar_t* CONNECTIONS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

int proxy_settings(const std::vector<std::wstring>& args) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, CONNECTIONS, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return 1;
  LONG result = ERROR_SUCCESS;
  if (args.size() == 3 && args[2] == L"clear") {
    result = RegDeleteValueW(key, L"DefaultConnectionSettings");
    if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
  } else if (args.size() == 6) {
    // A header (version 0x46, a change counter, the flags), the proxy list,
    // the bypass list and the script address, each as a length and ANSI
    // text, then fields nobody here reads.
    std::vector<std::uint8_t> record;
    auto number = [&](std::uint32_t value) {
      for (int i = 0; i < 4; ++i) record.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    auto text = [&](const std::wstring& value) {
      const std::string ascii = narrow_lossy(value);
      number(static_cast<std::uint32_t>(ascii.size()));
      record.insert(record.end(), ascii.begin(), ascii.end());
    };
    number(0x46);
    number(1);
    number(static_cast<std::uint32_t>(std::stoul(args[2])));
    text(args[3]);
    text(args[4]);
    text(args[5]);
    record.resize(record.size() + 32, 0);
    result = RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY, record.data(),
                            static_cast<DWORD>(record.size()));
  } else {
    result = ERROR_INVALID_PARAMETER;
  }
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? 0 : 1;
}

int update_flow() {
  auto [sender, receiver] = vesprin::make_channel<vesprin::UpdateEvent>();
  // Every event is printed as it is sent: an update that starts its
  // installer ends the process from inside the flow.
  vesprin::run_update_check(std::move(sender), [&receiver] {
    while (auto event = receiver.try_receive()) {
      const std::string line = vesprin::test::describe(*event) + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    }
  });
  return 0;
}

// The program file of process `id`, as Windows names it; empty when it
// cannot be asked.
std::wstring program_of(DWORD id) {
  const HANDLE handle = id != 0 ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id) : nullptr;
  std::wstring program(32768, L'\0');
  DWORD size = static_cast<DWORD>(program.size());
  if (handle == nullptr || !QueryFullProcessImageNameW(handle, 0, program.data(), &size)) size = 0;
  if (handle != nullptr) CloseHandle(handle);
  program.resize(size);
  return program;
}

int foreground_window() {
  const HWND window = GetForegroundWindow();
  DWORD process = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &process);
  const std::wstring program = program_of(process);
  std::string line = program.empty() ? "none" : narrow_lossy(program);
  if (window != nullptr && IsIconic(window)) line += " (minimized)";
  std::fputs((line + "\n").c_str(), stdout);
  return 0;
}

// Minimizes the visible top-level windows of the processes that run
// `program`.
int minimize_windows(const std::wstring& program) {
  struct Search {
    std::wstring program;
    int minimized = 0;
  } search{lower(program)};
  EnumWindows(
      [](HWND window, LPARAM address) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(address);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (IsWindowVisible(window) && lower(program_of(process)) == search.program) {
          ShowWindow(window, SW_MINIMIZE);
          ++search.minimized;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  std::printf("minimized %d\n", search.minimized);
  return search.minimized > 0 ? 0 : 1;
}

int load_library(const std::wstring& name) {
  const HMODULE library = LoadLibraryW(name.c_str());
  std::fputs(library != nullptr ? "loaded\n" : "not loaded\n", stdout);
  return 0;
}

}  // namespace

int main() {
  const auto args = arguments();
  const std::wstring path = own_path();
  const std::wstring name = lower(path.substr(path.find_last_of(L'\\') + 1));
  if (name == L"powershell.exe") return powershell(args);
  if (name == L"cmd.exe" || name == L"tasklist.exe") return planted(name);
  if (args.size() >= 2 && args[1] == L"proxy-settings") return proxy_settings(args);
  if (args.size() == 2 && args[1] == L"update-flow") return update_flow();
  if (args.size() == 3 && args[1] == L"load-library") return load_library(args[2]);
  if (args.size() == 2 && args[1] == L"foreground-window") return foreground_window();
  if (args.size() == 3 && args[1] == L"minimize-windows") return minimize_windows(args[2]);
  return 2;
}
