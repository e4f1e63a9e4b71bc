// The roles in which the Windows platform tests re-run this program. The
// choice is made while static objects are built, before any test is looked
// at; a child run never reaches the test runner.
#include <windows.h>  // before the other Windows headers, which need its types

#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "game/running_game.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "platform/win32/utf16.hpp"
#include "support/installer_bytes.hpp"
#include "updater/release/install.hpp"
#include "win32_test_support.hpp"

namespace vesprin::test::win32 {
namespace {

std::string variable(const char* name) { return platform::environment_variable(name).value_or(""); }

void write_all(DWORD which, std::string_view bytes) {
  const HANDLE handle = GetStdHandle(which);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return;
    bytes.remove_prefix(written);
  }
}

void add(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out.push_back('\0');
  out += value;
  out.push_back('\0');
}

// The arguments as the system hands them over, split by the standard rules.
std::vector<std::string> own_arguments() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back(platform::win32::narrow(arguments[i]).value_or("<invalid>"));
  LocalFree(arguments);
  return result;
}

std::string path_text(const Expected<std::filesystem::path>& path) {
  return path ? utf8_text(*path) : "<error: " + path.error().message + ">";
}

[[noreturn]] void report() {
  std::string out;
  const auto arguments = own_arguments();
  add(out, "program", arguments.empty() ? "" : arguments[0]);
  for (std::size_t i = 1; i < arguments.size(); ++i) add(out, "arg", arguments[i]);
  add(out, "cwd", path_text(platform::current_directory()));
  add(out, "exe", path_text(platform::executable_path()));
  add(out, "temp", utf8_text(platform::temp_directory()));
  if (auto probe = platform::environment_variable(PROBE_VARIABLE)) {
    add(out, "env", *probe);
  } else {
    add(out, "noenv", "");
  }
  // With CREATE_NO_WINDOW a console program gets a console of its own that
  // has no window; without it, it shares its parent's or gets a visible one.
  DWORD processes[4];
  const bool windowless_own_console = GetConsoleWindow() == nullptr && GetConsoleProcessList(processes, 4) == 1;
  add(out, "console", windowless_own_console ? "own-windowless" : "other");
  write_all(STD_OUTPUT_HANDLE, out);
  const std::string code = variable(EXIT_CODE_VARIABLE);
  ExitProcess(code.empty() ? 0 : static_cast<UINT>(std::stoul(code)));
}

[[noreturn]] void pump() {
  write_all(STD_ERROR_HANDLE, pattern(PUMP_ERROR_BEFORE, 1));
  std::vector<char> buffer(100000);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) ||
        got == 0)
      break;
    write_all(STD_OUTPUT_HANDLE, std::string_view(buffer.data(), got));
  }
  write_all(STD_ERROR_HANDLE, pattern(PUMP_ERROR_AFTER, 2));
  ExitProcess(0);
}

[[noreturn]] void wait_then_create() {
  const auto wait_for = utf8_path(variable(WAIT_FOR_VARIABLE));
  const bool appeared = wait_until([&] { return std::filesystem::exists(wait_for); });
  if (const std::string then = variable(THEN_CREATE_VARIABLE); appeared && !then.empty())
    std::ofstream(utf8_path(then)) << "done";
  ExitProcess(appeared ? 0 : 1);
}

// Notes its process id, one a line, in the record file (after starting a
// copy of itself that inherits its streams, when asked to), writes a line
// to its output and then waits far longer than any test.
[[noreturn]] void hang() {
  if (const std::string file = variable(RECORD_VARIABLE); !file.empty())
    std::ofstream(utf8_path(file), std::ios::app | std::ios::binary) << GetCurrentProcessId() << "\n";
  if (!variable(HANG_GRANDCHILD_VARIABLE).empty()) {
    platform::ProcessCommand command;
    command.program = utf8_text(self_path());
    command.environment_changes = {{ROLE_VARIABLE, "hang"}, {HANG_GRANDCHILD_VARIABLE, std::nullopt}};
    (void)platform::start_detached(command);
  }
  write_all(STD_OUTPUT_HANDLE, "hanging\n");
  Sleep(10 * 60 * 1000);
  ExitProcess(0);
}

// Claims this program file as the launcher does and notes how, as one line
// in the record file: "first", "second" or "error: {text}". A first start
// then waits for the file named by WAIT_FOR_VARIABLE before it ends.
[[noreturn]] void claim() {
  const auto instance = platform::claim_single_instance("Vesprin single instance probe");
  const std::string outcome = !instance ? "error: " + instance.error().message : instance->first() ? "first" : "second";
  std::ofstream(utf8_path(variable(RECORD_VARIABLE)), std::ios::app | std::ios::binary) << outcome << "\n";
  if (instance && instance->first()) wait_then_create();
  ExitProcess(instance ? 0 : 1);
}

// Notes the name this program file's claim goes by, as it names itself, in
// the record file.
[[noreturn]] void claim_name() {
  const auto program = platform::executable_path();
  std::ofstream(utf8_path(variable(RECORD_VARIABLE)), std::ios::app | std::ios::binary)
      << (program ? platform::single_instance_name(*program) : "error: " + program.error().message) << "\n";
  ExitProcess(program ? 0 : 1);
}

[[noreturn]] void detach() {
  platform::ProcessCommand command;
  command.program = utf8_text(self_path());
  command.environment_changes = {{ROLE_VARIABLE, "wait"}};
  command.standard_input = platform::Stdio::null;
  command.standard_output = platform::Stdio::null;
  command.standard_error = platform::Stdio::null;
  ExitProcess(platform::start_detached(command) ? 0 : 1);
}

struct Noisy {
  ~Noisy() { write_all(STD_OUTPUT_HANDLE, "destructor"); }
};

[[noreturn]] void exit_now() {
  static Noisy noisy;
  std::atexit([] { write_all(STD_OUTPUT_HANDLE, "atexit"); });
  std::printf("before");  // still in the C runtime's buffer
  platform::exit_process_now(7);
}

[[noreturn]] void install() {
  const std::string mode = variable(SYSTEMROOT_MODE_VARIABLE);
  if (mode == "unset") SetEnvironmentVariableW(L"SYSTEMROOT", nullptr);
  if (mode == "invalid") SetEnvironmentVariableW(L"SYSTEMROOT", L"C:\\\xD800windows");
  updater::PendingUpdate update;
  const auto kind = updater::parse_installer_kind(variable(INSTALL_KIND_VARIABLE));
  if (!kind) fatal("no such installer kind", variable(INSTALL_KIND_VARIABLE));
  update.installer_kind = *kind;
  update.config.install_style = updater::InstallStyle::Passive;
  const std::string program = test::windows_program_header();
  const std::vector<std::uint8_t> installer(program.begin(), program.end());
  const Error error = updater::install_update(update, installer);
  write_all(STD_OUTPUT_HANDLE, error.message);
  ExitProcess(1);
}

// Appends what this stand-in was started with to the record file.
void record(const std::string& name) {
  std::string out;
  add(out, "program", name);
  add(out, "exe", utf8_text(self_path()));
  const auto arguments = own_arguments();
  for (std::size_t i = 1; i < arguments.size(); ++i) add(out, "arg", arguments[i]);
  add(out, "cwd", path_text(platform::current_directory()));
  add(out, "end", "");
  if (const std::string file = variable(RECORD_VARIABLE); !file.empty())
    std::ofstream(utf8_path(file), std::ios::binary | std::ios::app) << out;
}

// A small tasklist: the processes whose image name matches the
// "/FI" "IMAGENAME eq {name}" filter, one CSV line each without a heading.
[[noreturn]] void tasklist() {
  record("tasklist.exe");
  const auto arguments = own_arguments();
  std::wstring wanted;
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "/FI" && arguments[i + 1].rfind("IMAGENAME eq ", 0) == 0)
      wanted = platform::win32::widen(arguments[i + 1].substr(13)).value_or(L"");
  }
  std::string out;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (CompareStringOrdinal(entry.szExeFile, -1, wanted.c_str(), -1, TRUE) != CSTR_EQUAL) continue;
    out += "\"" + platform::win32::narrow_lossy(entry.szExeFile) + "\",\"" + std::to_string(entry.th32ProcessID) +
           "\",\"Console\",\"1\",\"1.234 K\"\r\n";
  }
  CloseHandle(snapshot);
  if (out.empty()) out = "INFO: No tasks are running which match the specified criteria.\r\n";
  write_all(STD_OUTPUT_HANDLE, out);
  ExitProcess(0);
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

[[maybe_unused]] const bool role_chosen = [] {
  const std::string name = lower(utf8_text(self_path().filename()));
  if (name == "tasklist.exe") tasklist();
  if (name == "powershell.exe" || name == "msiexec.exe") {
    record(name);
    ExitProcess(0);
  }
  if (name == "vesprin-desktop.exe") wait_then_create();
  const std::string role = variable(ROLE_VARIABLE);
  if (role.empty()) return false;
  if (role == "report") report();
  if (role == "pump") pump();
  if (role == "wait") wait_then_create();
  if (role == "detach") detach();
  if (role == "hang") hang();
  if (role == "claim") claim();
  if (role == "claim-name") claim_name();
  if (role == "fatal") fatal("el recurso no es válido", "detalle ñ");
  if (role == "exit-now") exit_now();
  if (role == "install") install();
  if (role == "is-game-running") {
    write_all(STD_OUTPUT_HANDLE, game::is_game_running() ? "yes" : "no");
    ExitProcess(0);
  }
  ExitProcess(99);
}();

}  // namespace
}  // namespace vesprin::test::win32
