#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <future>
#include <iostream>

#include "game/launch.hpp"
#include "game/running_game.hpp"
#include "platform/process.hpp"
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
    GameVersion version{"v1", "Versión 1", "2026-08-04", "", "versions (beta)\\start (1815).CMD"};
    auto started = start_version(root, version);
    ASSERT_TRUE(started) << name << ": " << started.error().message;
    EXPECT_TRUE(wait_until([&] {
      return read_file(scripts / "mark.txt") == utf8_text(scripts / "start (1815).CMD") + "\r\n";
    })) << name
        << ": " << read_file(scripts / "mark.txt");
  }
}

TEST(Win32RunningGame, WinesOwnTasklistRunsToTheEnd) {
  // Wine's tasklist.exe prints nothing for any arguments: the check runs
  // and answers no.
  auto result = run(running_game_check_command());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_FALSE(is_game_running());
}

// A tasklist beside the launcher is the one found first; it lists the real
// processes, so the answer follows a process named vesprin-desktop.exe.
TEST(Win32RunningGame, AnswersFollowARunningGameProcess) {
  Folder folder;
  const auto host = folder.path() / "lanzador ñ.exe";
  copy_self(host);
  copy_self(folder.path() / "tasklist.exe");
  const auto record = folder.path() / "tasklist-record";
  auto check = self_copy_in_role(host, "is-game-running");
  check.environment_changes.push_back({RECORD_VARIABLE, utf8_text(record)});
  auto answer = [&] {
    auto result = run(check);
    return result ? result->standard_output : "error: " + result.error().message;
  };
  EXPECT_EQ(answer(), "no");
  const auto records = parse_records(read_file(record));
  EXPECT_EQ(values_of(records, "arg"),
            (std::vector<std::string>{"/FI", "IMAGENAME eq vesprin-desktop.exe", "/FO", "CSV", "/NH"}));
  EXPECT_EQ(values_of(records, "exe"), std::vector<std::string>{utf8_text(folder.path() / "tasklist.exe")});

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
  EXPECT_TRUE(wait_until([&] { return answer() == "yes"; }));
  std::ofstream(go) << "go";
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(ended); }));
  EXPECT_TRUE(wait_until([&] { return answer() == "no"; }));
}

// The installer hand-over: PowerShell from SYSTEMROOT when that is set and
// valid Unicode, else "powershell.exe" through the program search (here the
// stand-in beside the launcher, which the search finds first). Wine starts
// its own PowerShell for any path ending in
// System32\WindowsPowerShell\v1.0\powershell.exe, whatever lies there, so
// with SYSTEMROOT set the test sees only that a PowerShell started and the
// installer was kept.
TEST(Win32Install, PowerShellFromSystemRootOrTheProgramSearch) {
  struct Case {
    std::string mode;
    bool stand_in;
  };
  for (const auto& c : std::vector<Case>{{"set", false}, {"unset", true}, {"invalid", true}}) {
    Folder folder;
    const auto host = folder.path() / "lanzador.exe";
    copy_self(host);
    copy_self(folder.path() / "powershell.exe");
    const auto temp = folder.path() / utf8_path("temporal ñ");
    std::filesystem::create_directory(temp);
    const auto record = folder.path() / "record";

    auto command = self_copy_in_role(host, "install");
    command.environment_changes.push_back({INSTALL_KIND_VARIABLE, "nsis"});
    command.environment_changes.push_back({RECORD_VARIABLE, utf8_text(record)});
    command.environment_changes.push_back({SYSTEMROOT_MODE_VARIABLE, c.mode});
    command.environment_changes.push_back({"TMP", utf8_text(temp)});
    auto result = run(command);
    ASSERT_TRUE(result) << c.mode << ": " << result.error().message;
    if (!c.stand_in) {
      EXPECT_EQ(result->exit_code, 0) << result->standard_output;
      std::vector<std::filesystem::path> kept;
      for (const auto& entry : std::filesystem::directory_iterator(temp)) kept.push_back(entry.path());
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].extension(), ".exe");
      EXPECT_EQ(read_file(kept[0]), std::string("MZ\0\1\2\3", 6));
      continue;
    }
    EXPECT_EQ(result->exit_code, 0) << c.mode << ": " << result->standard_output;
    ASSERT_TRUE(wait_until([&] { return !values_of(parse_records(read_file(record)), "end").empty(); })) << c.mode;

    const auto records = parse_records(read_file(record));
    EXPECT_EQ(values_of(records, "exe"), std::vector<std::string>{utf8_text(folder.path() / "powershell.exe")})
        << c.mode;
    const auto arguments = values_of(records, "arg");
    ASSERT_EQ(arguments.size(), 7u) << c.mode;
    EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.begin() + 4),
              (std::vector<std::string>{"-NoProfile", "-WindowStyle", "Hidden", "Start-Process"}));
    EXPECT_EQ(arguments[5], "-ArgumentList");
    EXPECT_EQ(arguments[6], "/P, /R");
    // The installer, quoted for PowerShell, in the temporary folder, kept.
    ASSERT_GE(arguments[4].size(), 2u);
    EXPECT_EQ(arguments[4].front(), '"');
    EXPECT_EQ(arguments[4].back(), '"');
    const auto installer = utf8_path(arguments[4].substr(1, arguments[4].size() - 2));
    EXPECT_EQ(installer.parent_path(), temp) << arguments[4];
    EXPECT_EQ(installer.extension(), ".exe");
    EXPECT_EQ(read_file(installer), std::string("MZ\0\1\2\3", 6));
  }
}

}  // namespace
}  // namespace vesprin
