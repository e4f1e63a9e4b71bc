// The Windows launcher (vesprin-launcher.exe of the cross build) under Wine
// in a real X window: its fixed window with the right title and client
// size, its first frame drawn through OpenGL, and closing it ends the
// process with exit code 0. Wine delivers the X close request as WM_CLOSE.
//
// Run by tools/run-windows-tests.sh, which names the program and the Wine
// runner through VESPRIN_WINDOWS_LAUNCHER and VESPRIN_WINE_RUN
// (wine/wine_session.hpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"
#include "wine/wine_session.hpp"

namespace vesprin::test {
namespace {

constexpr Rgb WINDOW_BACKGROUND{12, 10, 8};
constexpr Rgb PLAY_FILL{47, 118, 50};

using wine::required_environment;

TEST(WineLauncherWindow, FixedWindowDrawsAndClosesWithExitCodeZero) {
  const std::filesystem::path launcher = required_environment("VESPRIN_WINDOWS_LAUNCHER");
  const std::filesystem::path wine_run = required_environment("VESPRIN_WINE_RUN");
  ASSERT_TRUE(std::filesystem::is_regular_file(launcher)) << launcher;

  // A copy in a folder of its own, started from another empty folder: no
  // launcher.local.json and no game folder in reach.
  TempDir root("vesprin-wine-window-");
  std::filesystem::create_directories(root.path() / "bin");
  std::filesystem::create_directories(root.path() / "work");
  const auto copy = root.path() / "bin" / "vesprin-launcher.exe";
  std::filesystem::copy_file(launcher, copy);

  Xvfb display;
  ProgramOptions options;
  options.program = wine_run;
  options.arguments = {copy.string()};
  options.working_directory = root.path() / "work";
  auto program = display.start(options);
  ASSERT_TRUE(program) << program.error().message;

  // Wine's first start of a program in a prefix is slow on a loaded machine.
  auto window = display.wait_for_window("Vesprin Accord 1815", std::chrono::seconds(180));
  ASSERT_TRUE(window) << window.error().message << "\n" << (*program)->standard_error();

  const auto geometry = display.geometry(*window);
  ASSERT_TRUE(geometry) << geometry.error().message;
  EXPECT_EQ(geometry->width, 720);
  EXPECT_EQ(geometry->height, 500);
  const auto hints = display.size_hints(*window);
  ASSERT_TRUE(hints) << hints.error().message;
  ASSERT_TRUE(hints->min_size);
  ASSERT_TRUE(hints->max_size);
  EXPECT_EQ(*hints->min_size, std::make_pair(720, 500));
  EXPECT_EQ(*hints->max_size, std::make_pair(720, 500));

  // The screen is drawn: background and the play button's fill.
  auto shot = display.wait_for_pixel(geometry->x + 5, geometry->y + 5, WINDOW_BACKGROUND, std::chrono::seconds(120));
  ASSERT_TRUE(shot) << shot.error().message << "\n" << (*program)->standard_error();
  shot = display.wait_for_pixel(geometry->x + 60, geometry->y + 400, PLAY_FILL, std::chrono::seconds(60));
  ASSERT_TRUE(shot) << shot.error().message;

  ASSERT_TRUE(display.close_window(*window));
  const auto code = (*program)->wait_for_exit(std::chrono::seconds(120));
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0) << (*program)->standard_error();
}

}  // namespace
}  // namespace vesprin::test
