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
//                   wait for it, and notes "started" (or "start failed: ");
//                   `Start-Process -Wait -FilePath <msiexec> -ArgumentList
//                   <a>, <b>, ...; Start-Process "<launcher>"` runs the
//                   Windows Installer with those arguments, waits for it,
//                   then starts the launcher.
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
//     hold-file PATH SECONDS MARKER [share-read]
//                   Opens PATH for reading without sharing it (as a running
//                   program's file is held), creates the file MARKER, and
//                   keeps PATH open for SECONDS. With share-read others may
//                   still read and run it, but not write, move or delete it
//                   (as a scanner that holds a program file does).
//     squat-claim PROGRAM SECONDS MARKER
//                   Makes the named mutex that the launcher at PROGRAM
//                   claims to run once, creates MARKER, and holds it for
//                   SECONDS, showing no window.
//     process-info PROGRAM NAME...
//                   For the first process that runs the program file
//                   PROGRAM: "cwd: <its current folder>", then "NAME=value"
//                   for each variable NAME of its environment that is set,
//                   or "NAME unset". Exit code 1 when no process runs it.
//     run-command-line LINE
//                   Starts LINE, a whole Windows command line taken as it
//                   stands (an installer program's "/D=folder" must not be
//                   quoted), waits for it and ends with its exit code.
//     file-version PATH
//                   Prints PATH's version information as Windows reads it:
//                   its ProductVersion text and its four file version
//                   numbers, "0.2.0 0.2.0.0".
//
// Exit code 0 on success, 2 for a command it does not know.
#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tlhelp32.h>
#include <winternl.h>

#include "platform/single_instance.hpp"
#include "platform/win32/utf16.hpp"
#include "support/update_events.hpp"
#include "updater/release/channel.hpp"
#include "updater/release/update_flow.hpp"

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

// Starts `line` (a whole command line) and, with `wait`, waits for its end;
// the exit code, 0 when not waited for, or -1 when it could not start.
int start_process(const std::wstring& program, std::wstring line, bool wait, const std::wstring& record) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    append_line(record, "start failed: " + std::to_string(GetLastError()));
    return -1;
  }
  DWORD code = 0;
  if (wait) {
    WaitForSingleObject(info.hProcess, INFINITE);
    GetExitCodeProcess(info.hProcess, &code);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}

// One element of a PowerShell argument list: a double-quoted string loses
// its quotes, its doubled quotes become one, its backtick escapes the next
// character; anything else stands as written.
std::wstring powershell_value(std::wstring text) {
  while (!text.empty() && text.front() == L' ') text.erase(0, 1);
  while (!text.empty() && (text.back() == L' ' || text.back() == L';')) text.pop_back();
  if (text.size() < 2 || text.front() != L'"' || text.back() != L'"') return text;
  std::wstring value;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == L'`' && i + 2 < text.size()) {
      value += text[++i];
    } else if (text[i] == L'"' && text[i + 1] == L'"' && i + 2 < text.size()) {
      value += text[++i];
    } else {
      value += text[i];
    }
  }
  return value;
}

// Start-Process -Wait -FilePath <msiexec> -ArgumentList <list>; Start-Process
// "<launcher>": the tokens from `i`, the first "Start-Process". The list runs
// to the token that ends with ";"; its elements are split at the commas
// outside quotes, and Start-Process joins them with spaces.
int powershell_windows_installer(const std::vector<std::wstring>& args, std::size_t i, const std::wstring& record) {
  if (i + 5 >= args.size() || args[i + 2] != L"-FilePath" || args[i + 4] != L"-ArgumentList") return 1;
  std::wstring program = args[i + 3];
  if (program.starts_with(L"$env:SYSTEMROOT")) program.replace(0, 15, variable(L"SYSTEMROOT"));
  std::wstring list;
  std::size_t next = i + 5;
  for (; next < args.size(); ++next) {
    list += args[next] + L" ";
    if (args[next].ends_with(L";")) break;
  }
  std::wstring line = L"\"" + program + L"\"";
  bool quoted = false;
  std::wstring element;
  for (const wchar_t c : list + L",") {
    if (c == L'"') quoted = !quoted;
    if (c == L',' && !quoted) {
      if (const std::wstring value = powershell_value(element); !value.empty()) line += L" " + value;
      element.clear();
    } else {
      element += c;
    }
  }
  const int code = start_process(program, line, /*wait=*/true, record);
  append_line(record, "installer exit code: " + std::to_string(code));
  if (next + 2 >= args.size() || args[next + 1] != L"Start-Process") return 1;
  const std::wstring launcher = powershell_value(args[next + 2]);
  if (start_process(launcher, L"\"" + launcher + L"\"", /*wait=*/false, record) != 0) return 1;
  append_line(record, "started");
  return 0;
}

// Start-Process "<program>" [-ArgumentList "<a>, <b>, ..."], as the
// launcher hands over an installer program, or the Windows Installer's form
// above.
int powershell(const std::vector<std::wstring>& args) {
  const std::wstring record = variable(L"VESPRIN_WINE_RECORD");
  for (std::size_t i = 1; i < args.size(); ++i) append_line(record, narrow_lossy(args[i]));
  wchar_t folder[32768];
  const DWORD folder_length = GetCurrentDirectoryW(32768, folder);
  append_line(record, "cwd: " + narrow_lossy(std::wstring(folder, folder_length < 32768 ? folder_length : 0)));
  std::size_t i = 1;
  while (i < args.size() && args[i] != L"Start-Process") ++i;
  if (i + 1 >= args.size()) return 1;
  if (args[i + 1] == L"-Wait") return powershell_windows_installer(args, i, record);
  const std::wstring program = unquoted(args[i + 1]);
  std::wstring line = L"\"" + program + L"\"";
  if (i + 3 < args.size() && args[i + 2] == L"-ArgumentList") {
    std::wstring list = args[i + 3];
    for (std::size_t comma; (comma = list.find(L", ")) != std::wstring::npos;) list.replace(comma, 2, L" ");
    line += L" " + list;
  }
  if (start_process(program, line, /*wait=*/false, record) != 0) return 1;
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
  auto [sender, receiver] = vesprin::updater::make_channel<vesprin::updater::UpdateEvent>();
  // Every event is printed as it is sent: an update that starts its
  // installer ends the process from inside the flow.
  vesprin::updater::run_update(std::move(sender), [&receiver] {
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

int run_command_line(std::wstring line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return 1;
  DWORD code = 1;
  WaitForSingleObject(info.hProcess, INFINITE);
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}

int hold_file(const std::vector<std::wstring>& args) {
  const DWORD sharing = args.size() > 5 && args[5] == L"share-read" ? FILE_SHARE_READ : 0;
  const HANDLE file =
      CreateFileW(args[2].c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::ofstream(args[4].c_str()) << "held\n";
  Sleep(static_cast<DWORD>(std::stoul(args[3]) * 1000));
  CloseHandle(file);
  return 0;
}

int squat_claim(const std::vector<std::wstring>& args) {
  const std::string name = vesprin::platform::single_instance_name(std::filesystem::path(args[2]));
  const auto wide = vesprin::platform::win32::widen(name);
  if (!wide) return 1;
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, wide->c_str());
  if (mutex == nullptr) return 1;
  std::ofstream(args[4].c_str()) << narrow_lossy(*wide) << "\n";
  Sleep(static_cast<DWORD>(std::stoul(args[3]) * 1000));
  CloseHandle(mutex);
  return 0;
}

// `size` bytes of process `process` at `address`, or none.
bool read_memory(HANDLE process, const void* address, void* into, std::size_t size) {
  SIZE_T read = 0;
  return ReadProcessMemory(process, address, into, size, &read) && read == size;
}

// The current folder and the environment block of `process`, read from its
// process parameters (64-bit layout: the parameters at PEB + 0x20, the
// current folder's UNICODE_STRING at + 0x38, the environment at + 0x80).
bool process_parameters(HANDLE process, std::wstring& folder, std::wstring& environment) {
  PROCESS_BASIC_INFORMATION basic{};
  ULONG length = 0;
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &length) != 0) return false;
  const char* peb = reinterpret_cast<const char*>(basic.PebBaseAddress);
  const char* parameters = nullptr;
  if (!read_memory(process, peb + 0x20, &parameters, sizeof parameters)) return false;
  struct {
    USHORT length, maximum;
    ULONG padding;
    const wchar_t* buffer;
  } current{};
  if (!read_memory(process, parameters + 0x38, &current, sizeof current)) return false;
  folder.assign(current.length / 2, L'\0');
  if (!read_memory(process, current.buffer, folder.data(), current.length)) return false;
  const char* block = nullptr;
  if (!read_memory(process, parameters + 0x80, &block, sizeof block)) return false;
  // Read a character at a time up to the double NUL: no size to trust.
  environment.clear();
  for (std::size_t i = 0; i < 65536; ++i) {
    wchar_t c = 0;
    if (!read_memory(process, block + i * 2, &c, sizeof c)) return false;
    if (c == 0 && (environment.empty() || environment.back() == 0)) break;
    environment += c;
  }
  return true;
}

int process_info(const std::vector<std::wstring>& args) {
  const std::wstring wanted = lower(args[2]);
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0; more = Process32NextW(snapshot, &entry)) {
    if (lower(program_of(entry.th32ProcessID)) == wanted) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  if (found == 0) return 1;
  const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, found);
  std::wstring folder, environment;
  const bool read = process != nullptr && process_parameters(process, folder, environment);
  if (process != nullptr) CloseHandle(process);
  if (!read) return 3;
  std::printf("cwd: %s\n", narrow_lossy(folder).c_str());
  for (std::size_t i = 3; i < args.size(); ++i) {
    const std::wstring prefix = args[i] + L"=";
    std::string line = narrow_lossy(args[i]) + " unset";
    for (std::size_t start = 0; start < environment.size();) {
      const std::size_t end = environment.find(L'\0', start);
      const std::wstring variable = environment.substr(start, end - start);
      if (lower(variable).starts_with(lower(prefix))) line = narrow_lossy(variable);
      if (end == std::wstring::npos) break;
      start = end + 1;
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

int file_version(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  std::vector<unsigned char> block(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
      !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed) {
    return 1;
  }
  struct Translation {
    WORD language, code_page;
  };
  Translation* translation = nullptr;
  wchar_t* text = nullptr;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof *translation) {
    return 1;
  }
  wchar_t query[64];
  swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", translation->language, translation->code_page);
  if (!VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&text), &length)) return 1;
  std::printf("%s %lu.%lu.%lu.%lu\n", narrow_lossy(text).c_str(), fixed->dwFileVersionMS >> 16,
              fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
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
  if ((args.size() == 5 || args.size() == 6) && args[1] == L"hold-file") return hold_file(args);
  if (args.size() == 5 && args[1] == L"squat-claim") return squat_claim(args);
  if (args.size() >= 3 && args[1] == L"process-info") return process_info(args);
  if (args.size() == 3 && args[1] == L"run-command-line") return run_command_line(args[2]);
  if (args.size() == 3 && args[1] == L"file-version") return file_version(args[2]);
  return 2;
}
