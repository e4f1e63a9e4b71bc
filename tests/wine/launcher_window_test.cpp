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
#include <system_error>
#include <vector>

#include "support/files.hpp"
#include "support/launcher_window.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"
#include "wine/wine_session.hpp"

namespace vesprin::test {
namespace {

constexpr Rgb WINDOW_BACKGROUND{12, 10, 8};
constexpr Rgb PLAY_FILL{47, 118, 50};

using wine::required_environment;

// A copy of the Windows launcher in a folder of its own, started under Wine
// from another empty folder: no launcher.local.json and no game folder in
// reach.
class LauncherCopy {
 public:
  LauncherCopy() {
    const std::filesystem::path launcher = required_environment("VESPRIN_WINDOWS_LAUNCHER");
    std::filesystem::create_directories(root_.path() / "bin");
    std::filesystem::create_directories(root_.path() / "work");
    std::filesystem::copy_file(launcher, root_.path() / "bin" / "vesprin-launcher.exe");
  }

  [[nodiscard]] ProgramOptions options() const {
    ProgramOptions options;
    options.program = required_environment("VESPRIN_WINE_RUN");
    options.arguments = {(root_.path() / "bin" / "vesprin-launcher.exe").string()};
    options.working_directory = root_.path() / "work";
    return options;
  }

 private:
  TempDir root_{"vesprin-wine-window-"};
};

// The prefix's Fonts folder emptied for the object's life, as on a Windows
// without Segoe UI or any other font there: its files move to a folder
// beside it and come back.
class EmptyFontsFolder {
 public:
  EmptyFontsFolder() : fonts_(wine::prefix() / "drive_c" / "windows" / "Fonts"), aside_(fonts_.string() + ".aside") {
    std::filesystem::create_directories(aside_);
    for (const auto& entry : std::filesystem::directory_iterator(fonts_)) {
      std::filesystem::rename(entry.path(), aside_ / entry.path().filename());
    }
  }
  ~EmptyFontsFolder() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(aside_, error)) {
      std::filesystem::rename(entry.path(), fonts_ / entry.path().filename(), error);
    }
    std::filesystem::remove(aside_, error);
  }
  EmptyFontsFolder(const EmptyFontsFolder&) = delete;
  EmptyFontsFolder& operator=(const EmptyFontsFolder&) = delete;

 private:
  std::filesystem::path fonts_;
  std::filesystem::path aside_;
};

TEST(WineLauncherWindow, FixedWindowDrawsAndClosesWithExitCodeZero) {
  const LauncherCopy copy;
  Xvfb display;
  auto program = display.start(copy.options());
  ASSERT_TRUE(program) << program.error().message;

  // Wine's first start of a program in a prefix is slow on a loaded machine.
  auto window = display.wait_for_window("Vesprin Accord 1815", std::chrono::seconds(180));
  ASSERT_TRUE(window) << window.error().message << "\n" << (*program)->standard_error();

  const auto geometry = expect_launcher_window(display, *window);
  ASSERT_TRUE(geometry);

  // The screen is drawn: background and the play button's fill.
  auto shot = display.wait_for_pixel(geometry->x + 5, geometry->y + 5, WINDOW_BACKGROUND, std::chrono::seconds(120));
  ASSERT_TRUE(shot) << shot.error().message << "\n" << (*program)->standard_error();
  shot = display.wait_for_pixel(geometry->x + 60, geometry->y + 400, PLAY_FILL, std::chrono::seconds(60));
  ASSERT_TRUE(shot) << shot.error().message;

  expect_closes_with_exit_code_zero(display, *window, **program, std::chrono::seconds(120));
}

// With no font in the system's Fonts folder (no Segoe UI, none of its
// fallbacks), the screen is drawn with the built-in font: the play
// button's label has the shapes of DejaVu Sans at 28 pixels, not those of
// Dear ImGui's bitmap font.
TEST(WineLauncherWindow, BuiltInFontWhereTheFontsFolderIsEmpty) {
  const EmptyFontsFolder no_fonts;
  const LauncherCopy copy;
  Xvfb display;
  auto program = display.start(copy.options());
  ASSERT_TRUE(program) << program.error().message;
  auto window = display.wait_for_window("Vesprin Accord 1815", std::chrono::seconds(180));
  ASSERT_TRUE(window) << window.error().message << "\n" << (*program)->standard_error();
  const auto geometry = display.geometry(*window);
  ASSERT_TRUE(geometry) << geometry.error().message;
  const int x = geometry->x;
  const int y = geometry->y;
  const auto shot = display.wait_for_pixel(x + 60, y + 400, PLAY_FILL, std::chrono::seconds(120));
  ASSERT_TRUE(shot) << shot.error().message << "\n" << (*program)->standard_error();

  expect_play_label_in_font(*shot, x, y, 1, VESPRIN_BUILTIN_FONT_FILE);

  expect_closes_with_exit_code_zero(display, *window, **program, std::chrono::seconds(120));
}

}  // namespace
}  // namespace vesprin::test
