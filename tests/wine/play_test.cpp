// JUGAR for real under Wine: the Windows launcher, started in a folder whose
// launcher.local.json names a game folder under a path with spaces and
// parentheses, is clicked in Xvfb; Wine's cmd.exe runs the newest version's
// .bat in the game folder, and the launcher ends with exit code 0. A
// cmd.exe and a tasklist.exe planted beside the launcher and in its current
// folder, which the standard program search would find first, are never
// run (the planted tasklist would report a running game).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"
#include "wine/wine_session.hpp"

namespace vesprin::test::wine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr Rgb PLAY_FILL{47, 118, 50};

std::string json_text(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

TEST(WineLauncherPlay, PlayRunsTheNewestVersionsScriptThroughTheSystemsCmd) {
  const TempDir root_dir("vesprin-wine-play-");
  const fs::path root = root_dir.path();
  const fs::path game = root / "Juegos (x86)" / "Vesprin Accord 1815 (beta)";
  const fs::path marker = root / "played.txt";
  const fs::path bin = root / "lanzador";
  const fs::path work = root / "carpeta actual";
  fs::create_directories(game / "tools" / "launcher");
  fs::create_directories(game / "versiones" / "0.2");
  fs::create_directories(bin);
  fs::create_directories(work);

  // Two versions; the newest is listed first and selected at start.
  write_file(game / "tools" / "launcher" / "versions.json",
             R"({"schema": 1, "versions": [
  {"id": "old", "name": "Versión 0.1", "released": "2026-01-10", "notes": "", "launch": "versiones\\0.1.bat"},
  {"id": "new", "name": "Versión 0.2", "released": "2026-03-20", "notes": "", "launch": "versiones\\0.2\\Iniciar (x64).bat"}
]})");
  const std::string write_marker = "> \"" + windows_path(marker) + "\"\r\n";
  write_file(game / "versiones" / "0.1.bat", "@echo old " + write_marker);
  write_file(game / "versiones" / "0.2" / "Iniciar (x64).bat", "@echo new %CD%" + write_marker);

  fs::copy_file(EndToEnd::get().offline_launcher(), bin / "vesprin-launcher.exe");
  write_file(bin / "launcher.local.json", "{\"gameRoot\": \"" + json_text(windows_path(game)) + "\"}");
  for (const fs::path& folder : {bin, work}) {
    for (const char* name : {"cmd.exe", "tasklist.exe"}) fs::copy_file(EndToEnd::get().helper(), folder / name);
  }

  Xvfb display;
  ProgramOptions options;
  options.program = wine_run();
  options.arguments = {(bin / "vesprin-launcher.exe").string()};
  options.working_directory = work;
  auto launcher = display.start(options);
  ASSERT_TRUE(launcher) << launcher.error().message;
  auto window = display.wait_for_window("Vesprin Accord 1815", 180s);
  ASSERT_TRUE(window) << window.error().message << "\n" << (*launcher)->standard_error();
  const auto geometry = display.geometry(*window);
  ASSERT_TRUE(geometry) << geometry.error().message;
  // The play button is drawn, then clicked left of its text.
  const int x = geometry->x + 100;
  const int y = geometry->y + 400;
  auto shot = display.wait_for_pixel(x, y, PLAY_FILL, 120s);
  ASSERT_TRUE(shot) << shot.error().message << "\n" << (*launcher)->standard_error();
  ASSERT_TRUE(display.click(x, y));

  // The launcher ends once the script has started; a planted program that
  // ran leaves its note at once (and a planted tasklist keeps the launcher
  // open with its refusal).
  wait_until(
      [&] {
        return !(*launcher)->running() || !read_file(bin / "planted.txt").empty() ||
               !read_file(work / "planted.txt").empty();
      },
      120s);
  EXPECT_EQ(read_file(bin / "planted.txt"), "");
  EXPECT_EQ(read_file(work / "planted.txt"), "");
  const auto code = (*launcher)->wait_for_exit(10s);
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0) << (*launcher)->standard_error();
  ASSERT_TRUE(wait_until([&] { return !read_file(marker).empty(); }, 60s)) << "the script did not run";
  // The newest version's script, run in the game folder.
  EXPECT_EQ(read_file(marker), "new " + windows_path(game) + "\r\n");
}

}  // namespace
}  // namespace vesprin::test::wine
