#include "game/launch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/standin.hpp"

namespace vesprin::game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;

// Each row gives a script path, the extension read from it and whether it goes through cmd.exe.
TEST(LaunchCommand, ChoosesTheInterpreterByExtension) {
  struct Case {
    std::string script;
    // Empty and absent differ: "/g/a." has an extension of no characters, "/g/a" has none.
    std::optional<std::string> extension;
    bool through_cmd;
  };
  // Only the last dot of the last path part counts, and not when it opens the name: ".cmd" has no
  // extension, while "..cmd" has "cmd". A dot in a folder name is ignored. An extension that is
  // not valid UTF-8 counts as absent. The last row is valid UTF-8 with a combining accent after
  // the c, so it is not "cmd".
  const std::vector<Case> cases = {
      {"/g/start.cmd", "cmd", true},
      {"/g/START.CMD", "CMD", true},
      {"/g/Start.Bat", "Bat", true},
      {"/g/x.bAt", "bAt", true},
      {"/g/two words/run game.cmd", "cmd", true},
      {"/g/..cmd", "cmd", true},
      {"/g/game.exe", "exe", false},
      {"/g/run.cmd.txt", "txt", false},
      {"/g/run.cmdx", "cmdx", false},
      {"/g/a.", "", false},
      {"/g/a", std::nullopt, false},
      {"/g/.hidden", std::nullopt, false},
      {"/g/.cmd", std::nullopt, false},
      {"/g/..", std::nullopt, false},
      {"/g/scripts.cmd/run", std::nullopt, false},
      {"/g/x.\xff\xfe", std::nullopt, false},
      {"/g/x.c\xcc\x81md", "c\xcc\x81md", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // The extension keeps its capitals; only the choice of interpreter ignores case.
    EXPECT_EQ(script_extension(c.script), c.extension);
    const auto command = launch_command(c.script);
    ASSERT_TRUE(command) << command.error().message;
    if (c.through_cmd) {
      EXPECT_EQ(command->program, "cmd.exe");
      // The script stays one argument even when its path holds spaces.
      EXPECT_EQ(command->arguments, (std::vector<std::string>{"/D", "/C", c.script}));
    } else {
      EXPECT_EQ(command->program, c.script);
      EXPECT_TRUE(command->arguments.empty());
    }
    // The command leaves the folder open; the tests below see the process working in the game
    // root, so start_version supplies it.
    EXPECT_FALSE(command->working_directory);
    EXPECT_FALSE(command->no_console_window);
  }
}

// Polls until the path exists and gives up after 60 seconds. The steady clock keeps the limit
// right if the system time is changed meanwhile.
bool wait_for_file(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A game root with stand-ins first on PATH (a "cmd.exe" unless a test
// removes it), both in one temporary folder.
class StartVersionTest : public ::testing::Test {
 protected:
  StartVersionTest() : path_(standins_.path()) {
    standins_.install("cmd.exe");
    fs::create_directories(root_);
  }

  // Only the launch text varies. The name has a non-ASCII letter and turns up in the error
  // messages.
  GameVersion version(std::string launch) {
    return GameVersion{.id = "v1", .name = "Campaña 1815", .released = "2024-01-01", .notes = "", .launch = launch};
  }

  // Creates missing parent folders, then sets the mode explicitly so that the umask has no say.
  // The default, 0644, has no execute bit, which is enough for scripts handed to cmd.exe.
  void write(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
  }

  // Must stay first: path_ and root_ are both built from its folder, and members are set up in
  // order of declaration. On the way out PATH is restored before the folder goes.
  test::StandinDir standins_;
  test::ScopedPathPrepend path_;
  // The space in the name would expose a path that gets split into two arguments.
  fs::path root_ = standins_.path() / "game root";
};

TEST_F(StartVersionTest, ScriptsRunThroughCmdInTheGameRoot) {
  for (const std::string launch : {"start.cmd", "START.CMD", "Lanzar Partida.Bat", "scripts/run game.cmd"}) {
    write(root_ / launch, "@echo off\r\n");
  }
  // An absolute launch path must be used as it is, not joined to the root.
  const auto absolute_launch = root_ / "abs" / "elsewhere.cmd";
  write(absolute_launch, "@echo off\r\n");

  const std::vector<std::string> launches = {"start.cmd", "START.CMD", "Lanzar Partida.Bat", "scripts/run game.cmd",
                                             absolute_launch.string()};
  for (std::size_t i = 0; i < launches.size(); ++i) {
    SCOPED_TRACE(launches[i]);
    auto started = start_version(root_, version(launches[i]));
    ASSERT_TRUE(started) << started.error().message;
    const auto run = standins_.wait_for_run("cmd.exe", i);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->program, "cmd.exe");
    const std::string script = launches[i].front() == '/' ? launches[i] : (root_ / launches[i]).string();
    EXPECT_EQ(run->arguments, (std::vector<std::string>{"/D", "/C", script}));
    // The root, not the script's own folder, even for "scripts/run game.cmd".
    EXPECT_EQ(run->working_directory, root_.string());
  }
}

TEST_F(StartVersionTest, RelativeGameRootIsTakenFromTheCurrentDirectory) {
  write(root_ / "start.cmd", "@echo off\r\n");
  // Usually climbs out of the current directory with ".." steps; the expected argument keeps them,
  // as it is made absolute but not normalised.
  const fs::path relative_root = fs::relative(root_);
  ASSERT_TRUE(relative_root.is_relative());
  auto started = start_version(relative_root, version("start.cmd"));
  ASSERT_TRUE(started) << started.error().message;
  const auto run = standins_.wait_for_run("cmd.exe");
  ASSERT_TRUE(run);
  // The interpreter works in the game root: a script path relative to the
  // launcher's directory would point elsewhere from there.
  EXPECT_EQ(run->arguments,
            (std::vector<std::string>{"/D", "/C", (fs::current_path() / relative_root / "start.cmd").string()}));
  EXPECT_EQ(fs::path(run->working_directory), root_);
}

TEST_F(StartVersionTest, OtherFilesStartDirectlyWithoutArguments) {
  // A real program, which writes its argument count and working directory
  // to the marker file.
  const auto game = root_ / "bin" / "vesprin-desktop.exe";
  const auto marker = root_ / "ran";
  // Writes to a .tmp file and renames it, so the marker appears only when complete; without that
  // the wait could end on a half-written file. Mode 0755 lets the system run it.
  write(game,
        "#!/bin/sh\n{ echo \"$#\"; pwd; } > '" + marker.string() + ".tmp' && mv '" + marker.string() + ".tmp' '" +
            marker.string() + "'\n",
        fs::perms(0755));
  // A link to a regular file starts like the file itself.
  fs::create_symlink(game, root_ / "linked.exe");

  for (const std::string launch : {"bin/vesprin-desktop.exe", "linked.exe"}) {
    SCOPED_TRACE(launch);
    auto started = start_version(root_, version(launch));
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_TRUE(wait_for_file(marker));
    // The 0 is the argument count. The folder is the root again, although the program lies in bin.
    EXPECT_EQ(read_file(marker), "0\n" + root_.string() + "\n");
    // Otherwise the next round would find this round's marker and pass without a start.
    fs::remove(marker);
  }
  EXPECT_TRUE(standins_.runs("cmd.exe").empty());
}

TEST_F(StartVersionTest, WhatIsNotAFileIsNotFound) {
  // Has the right extension but is a folder.
  fs::create_directories(root_ / "scripts.cmd");
  fs::create_symlink(root_ / "gone.cmd", root_ / "dangling.cmd");
  write(root_ / "start.cmd", "@echo off\r\n");
  // The empty text names the root folder itself. The length 14 counts "start.cmd", the NUL and
  // ".exe"; without it the string would end at the NUL and name the script that exists. The
  // trailing slash in the last one asks for a folder.
  for (const std::string& launch :
       {std::string(""), std::string("scripts.cmd"), std::string("missing.cmd"), std::string("dangling.cmd"),
        std::string("start.cmd\0.exe", 14), std::string("start.cmd/")}) {
    SCOPED_TRACE(launch);
    auto started = start_version(root_, version(launch));
    ASSERT_FALSE(started);
    // The message repeats the launch text as given, an embedded NUL included.
    EXPECT_EQ(started.error().message, "No se encuentra " + launch + ".");
  }
  auto started = start_version(root_, version(""));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "No se encuentra .");
  // A root cut at a NUL is an existing folder; an absolute script path leaves
  // the root out of the script's own path.
  const std::string absolute = (root_ / "start.cmd").string();
  // The length 2 keeps the NUL and the x, so the root as a whole names no folder even though the
  // script's path is good.
  started = start_version(root_.string() + std::string("\0x", 2), version(absolute));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "No se encuentra " + absolute + ".");
  // Each refusal came before any process was started.
  EXPECT_TRUE(standins_.runs("cmd.exe").empty());
}

TEST_F(StartVersionTest, RefusedStartsCarryTheSystemText) {
  // The file exists but may not be executed, so the refusal comes from the system at the start and
  // not from the search for the file.
  write(root_ / "game.exe", "not a program\n", fs::perms(0644));
  auto started = start_version(root_, version("game.exe"));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "No se pudo abrir Campaña 1815: Permission denied (os error 13)");

  // No "cmd.exe" anywhere on PATH, as on this system without stand-ins.
  fs::remove(standins_.path("cmd.exe"));
  write(root_ / "start.cmd", "@echo off\r\n");
  // The script is there and its interpreter is not, so this gives the "could not open" text and
  // not the "not found" one.
  started = start_version(root_, version("start.cmd"));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "No se pudo abrir Campaña 1815: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vesprin::game
