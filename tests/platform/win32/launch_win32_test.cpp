#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include "game/launch.hpp"
#include "game/running_game.hpp"
#include "platform/process.hpp"
#include "support/installer_bytes.hpp"
#include "win32_test_support.hpp"

namespace vesprin {
namespace {

using namespace std::chrono_literals;
using namespace vesprin::test::win32;
using platform::ProcessCommand;
using platform::Stdio;

Expected<platform::ProcessOutput> run(const ProcessCommand& command) {
  auto future = std::async(std::launch::async, [&] { return platform::run_to_completion(command); });
  if (future.wait_for(180s) != std::future_status::ready) {
    ADD_FAILURE() << "the child did not end within three minutes";
    std::_Exit(1);
  }
  return future.get();
}

ProcessCommand self_copy_in_role(const std::filesystem::path& program, const std::string& role) {
  ProcessCommand command;
  command.program = utf8_text(program);
  command.environment_changes = {{ROLE_VARIABLE, role}};
  command.standard_input = Stdio::null;
  command.standard_output = Stdio::pipe;
  command.standard_error = Stdio::pipe;
  return command;
}

// The script leaves a mark beside itself and reports where it ran; its own
// text stays ASCII, as the interpreter reads it in the console code page.
void write_script(const std::filesystem::path& path) {
  std::ofstream(path, std::ios::binary) << "@echo off\r\n"
                                           "echo script=%~f0\r\n"
                                           "echo cwd=%CD%\r\n"
                                           "echo %~f0> \"%~dp0mark.txt\"\r\n";
}

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine 8's cmd.exe splits a command at "&" and takes "^" as an escape even
// inside double quotes, unlike the Windows interpreter; such folders are
// tried on Windows only.
bool wine_interpreter_mangles(std::string_view name) {
  return under_wine() && name.find_first_of("&^") != std::string_view::npos;
}

// Folders that a quoted path loses its quotes over when the interpreter's
// command line is not quoted once more.
const std::vector<std::string> SCRIPT_FOLDERS = {
    "Program Files (x86)", "Smith & Sons", "a^b@c", "juegos (ñandú) 中文", "plain",
};

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

TEST(Win32CommandInterpreter, ScriptPathsWithSpecialCharactersStartIntact) {
  for (const auto& name : SCRIPT_FOLDERS) {
    if (wine_interpreter_mangles(name)) {
      std::cout << "not tried under Wine: " << name << "\n";
      continue;
    }
    Folder folder("vesprin cmd ");
    const auto script_folder = folder.path() / utf8_path(name);
    std::filesystem::create_directory(script_folder);
    const auto script = script_folder / "start game.cmd";
    write_script(script);
    ProcessCommand command;
    command.program = "cmd.exe";
    command.arguments = {"/D", "/C", utf8_text(script)};
    command.working_directory = folder.path();
    command.standard_input = Stdio::null;
    command.standard_output = Stdio::pipe;
    command.standard_error = Stdio::pipe;
    command.no_console_window = true;
    auto result = run(command);
    ASSERT_TRUE(result) << name << ": " << result.error().message;
    EXPECT_EQ(result->exit_code, 0) << name << ": " << result->standard_output << result->standard_error;
    EXPECT_EQ(result->standard_error, "") << name;
    ASSERT_TRUE(std::filesystem::exists(script_folder / "mark.txt")) << name << ": " << result->standard_output;
    // The interpreter writes in the console code page: compared for ASCII.
    if (is_ascii(name)) {
      EXPECT_EQ(read_file(script_folder / "mark.txt"), utf8_text(script) + "\r\n") << name;
      EXPECT_EQ(result->standard_output,
                "script=" + utf8_text(script) + "\r\ncwd=" + utf8_text(folder.path()) + "\r\n");
    }
  }
}

// The launch as the play button does it: detached, no console window, in
// the game root.
TEST(Win32CommandInterpreter, LaunchVersionStartsScriptsInSuchFolders) {
  for (const std::string name : {"Program Files (x86)", "Smith & Sons"}) {
    if (wine_interpreter_mangles(name)) {
      std::cout << "not tried under Wine: " << name << "\n";
      continue;
    }
    Folder folder("vesprin launch ");
    const auto root = folder.path() / utf8_path(name);
    const auto scripts = root / "versions (beta)";
    std::filesystem::create_directories(scripts);
    write_script(scripts / "start (1815).CMD");
    game::GameVersion version{"v1", "Versión 1", "2026-08-04", "", "versions (beta)\\start (1815).CMD"};
    auto started = game::start_version(root, version);
    ASSERT_TRUE(started) << name << ": " << started.error().message;
    EXPECT_TRUE(wait_until([&] {
      return read_file(scripts / "mark.txt") == utf8_text(scripts / "start (1815).CMD") + "\r\n";
    })) << name
        << ": " << read_file(scripts / "mark.txt");
  }
}

// The system folder as Windows reports it, with a separator at its end.
std::string system_folder() {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1);
  std::wstring folder(buffer, length);
  if (!folder.ends_with(L'\\')) folder += L'\\';
  return utf8_text(folder);
}

// The system's programs come from the system folder, whatever the
// launcher's folder, the current folder or PATH hold.
TEST(Win32SystemProgram, FullPathsInTheSystemFolder) {
  ASSERT_FALSE(system_folder().empty());
  for (const std::string name : {"cmd.exe", "tasklist.exe", "msiexec.exe", "WindowsPowerShell\\v1.0\\powershell.exe"}) {
    const auto program = platform::system_program(name);
    ASSERT_TRUE(program) << name << ": " << program.error().message;
    EXPECT_EQ(*program, system_folder() + name);
  }
  const auto script = game::launch_command(utf8_path("C:\\juegos (x86)\\start.bat"));
  ASSERT_TRUE(script) << script.error().message;
  EXPECT_EQ(script->program, system_folder() + "cmd.exe");
  const auto check = game::running_game_check_command();
  ASSERT_TRUE(check) << check.error().message;
  EXPECT_EQ(check->program, system_folder() + "tasklist.exe");
}

TEST(Win32RunningGame, WinesOwnTasklistRunsToTheEnd) {
  // Wine's tasklist.exe prints nothing for any arguments: the check runs
  // and answers no.
  const auto command = game::running_game_check_command();
  ASSERT_TRUE(command) << command.error().message;
  auto result = run(*command);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_FALSE(game::is_game_running());
}

// A tasklist.exe beside the launcher and one in its current folder, both
// found before the system's by the standard search, are never run: they
// would list the running game process and answer yes. (Wine's own
// tasklist lists nothing, so the answer stays no.)
TEST(Win32RunningGame, PlantedTasklistIsNeverRun) {
  Folder folder;
  const auto host = folder.path() / "lanzador ñ.exe";
  copy_self(host);
  copy_self(folder.path() / "tasklist.exe");
  const auto current = folder.path() / "actual";
  std::filesystem::create_directory(current);
  copy_self(current / "tasklist.exe");
  const auto record = folder.path() / "tasklist-record";

  const auto game = folder.path() / "juego" / "vesprin-desktop.exe";
  std::filesystem::create_directory(game.parent_path());
  copy_self(game);
  const auto go = folder.path() / "go";
  const auto ended = folder.path() / "ended";
  ProcessCommand start;
  start.program = utf8_text(game);
  start.environment_changes = {{WAIT_FOR_VARIABLE, utf8_text(go)}, {THEN_CREATE_VARIABLE, utf8_text(ended)}};
  start.standard_input = start.standard_output = start.standard_error = Stdio::null;
  ASSERT_TRUE(platform::start_detached(start));

  auto check = self_copy_in_role(host, "is-game-running");
  check.environment_changes.push_back({RECORD_VARIABLE, utf8_text(record)});
  check.working_directory = current;
  auto result = run(check);
  std::ofstream(go) << "go";
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->standard_output, "no");
  EXPECT_EQ(read_file(record), "") << "a planted tasklist.exe was run";
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(ended); }));
}

// The installer hand-over starts PowerShell from SYSTEMROOT when that is
// set and valid Unicode, else from the system folder: never a
// powershell.exe beside the launcher or in its current folder. Wine's own
// PowerShell is a stub that runs nothing, so the test sees that the
// planted ones stayed unused, the launcher ended as after a started
// installer and the installer was kept.
TEST(Win32Install, PowerShellNeverFromBesideTheLauncher) {
  for (const std::string mode : {"set", "unset", "invalid"}) {
    Folder folder;
    const auto host = folder.path() / "lanzador.exe";
    copy_self(host);
    copy_self(folder.path() / "powershell.exe");
    const auto current = folder.path() / "actual";
    std::filesystem::create_directory(current);
    copy_self(current / "powershell.exe");
    const auto temp = folder.path() / utf8_path("temporal ñ");
    std::filesystem::create_directory(temp);
    const auto record = folder.path() / "record";

    auto command = self_copy_in_role(host, "install");
    command.working_directory = current;
    command.environment_changes.push_back({INSTALL_KIND_VARIABLE, "nsis"});
    command.environment_changes.push_back({RECORD_VARIABLE, utf8_text(record)});
    command.environment_changes.push_back({SYSTEMROOT_MODE_VARIABLE, mode});
    command.environment_changes.push_back({"TMP", utf8_text(temp)});
    auto result = run(command);
    ASSERT_TRUE(result) << mode << ": " << result.error().message;
    EXPECT_EQ(result->exit_code, 0) << mode << ": " << result->standard_output;
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(temp)) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u) << mode;
    EXPECT_EQ(kept[0].extension(), ".exe");
    EXPECT_EQ(read_file(kept[0]), test::windows_program_header());
    // Time for a planted PowerShell to have started and recorded itself.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(read_file(record), "") << mode << ": a planted powershell.exe was run";
  }
}

}  // namespace
}  // namespace vesprin
