// The real launcher in a real X window: its fixed window, what it draws,
// clicks and keys through the reactive frame loop, idling without work,
// closing with exit code 0, and exit code 1 without a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace vesprin::test {
namespace {

constexpr Rgb WINDOW_BACKGROUND{12, 10, 8};
constexpr Rgb PLAY_FILL{47, 118, 50};
constexpr Rgb SELECTED_ROW{0x4A, 0x1A, 0x14};
constexpr Rgb FRAME_FILL{0x18, 0x14, 0x0F};

// A copy of the launcher in a temporary folder of its own, started from
// another empty folder: no launcher.local.json and no game folder of the
// machine is in reach, so the built-in versions (two) are listed.
class LauncherCopy {
 public:
  LauncherCopy() {
    std::filesystem::create_directories(root_.path() / "bin");
    std::filesystem::create_directories(root_.path() / "work");
    std::filesystem::copy_file(VESPRIN_OFFLINE_LAUNCHER_BINARY, binary());
  }

  [[nodiscard]] std::filesystem::path binary() const { return root_.path() / "bin" / "vesprin-launcher"; }

  [[nodiscard]] ProgramOptions options() const {
    ProgramOptions options;
    options.program = binary();
    options.working_directory = root_.path() / "work";
    options.environment = {{"HOME", (root_.path() / "work").string()}, {"XDG_CONFIG_HOME", std::nullopt}};
    return options;
  }

 private:
  TempDir root_{"vesprin-window-e2e-"};
};

// Processor time (user + system) the process has used, in clock ticks.
long cpu_ticks(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // Fields after the command name, which ends at the last ')'.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

TEST(WindowEndToEnd, FixedWindowScreenInputIdleAndClose) {
  Xvfb display;
  LauncherCopy launcher;
  auto program = display.start(launcher.options());
  ASSERT_TRUE(program) << program.error().message;

  auto window = display.wait_for_window("Vesprin Accord 1815");
  ASSERT_TRUE(window) << window.error().message << "\n" << (*program)->standard_error();
  EXPECT_EQ(display.window_title(*window).value_or(""), "Vesprin Accord 1815");

  const auto geometry = display.geometry(*window);
  ASSERT_TRUE(geometry) << geometry.error().message;
  EXPECT_EQ(geometry->width, 720);
  EXPECT_EQ(geometry->height, 500);

  // Not resizable: the size hints pin the window to its one size.
  const auto hints = display.size_hints(*window);
  ASSERT_TRUE(hints) << hints.error().message;
  ASSERT_TRUE(hints->min_size);
  ASSERT_TRUE(hints->max_size);
  EXPECT_EQ(*hints->min_size, std::make_pair(720, 500));
  EXPECT_EQ(*hints->max_size, std::make_pair(720, 500));

  const int x = geometry->x;
  const int y = geometry->y;
  // Points inside the pieces, clear of their texts and rounded corners.
  const int background[2] = {x + 5, y + 5};
  const int play[2] = {x + 60, y + 400};
  const int first_row[2] = {x + 46, y + 180};
  const int second_row[2] = {x + 46, y + 213};

  auto shot = display.wait_for_pixel(background[0], background[1], WINDOW_BACKGROUND);
  ASSERT_TRUE(shot) << shot.error().message;
  shot = display.wait_for_pixel(play[0], play[1], PLAY_FILL);
  ASSERT_TRUE(shot) << shot.error().message;
  EXPECT_EQ(shot->pixel(first_row[0], first_row[1]), SELECTED_ROW);
  EXPECT_EQ(shot->pixel(second_row[0], second_row[1]), FRAME_FILL);

  // A click on the second row selects it: the reactive loop draws the frames
  // that finish the click and show the new selection without further input.
  ASSERT_TRUE(display.click(x + 189, y + 222));
  shot = display.wait_for_pixel(second_row[0], second_row[1], SELECTED_ROW, std::chrono::seconds(20));
  ASSERT_TRUE(shot) << shot.error().message;
  EXPECT_EQ(shot->pixel(first_row[0], first_row[1]), FRAME_FILL);
  EXPECT_EQ(shot->pixel(play[0], play[1]), PLAY_FILL);

  // The keyboard: the pointer out of the way, Up moves to the first row and
  // Space picks it, each key pressed and released in one go.
  ASSERT_TRUE(display.move_pointer(x + 700, y + 480));
  ASSERT_TRUE(display.press_key(*window, "Up"));
  ASSERT_TRUE(display.press_key(*window, "space"));
  shot = display.wait_for_pixel(first_row[0], first_row[1], SELECTED_ROW, std::chrono::seconds(20));
  ASSERT_TRUE(shot) << shot.error().message;

  // Left alone, the window draws nothing: next to no processor time.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long before = cpu_ticks((*program)->pid());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long used = cpu_ticks((*program)->pid()) - before;
  EXPECT_LE(used * 1000 / sysconf(_SC_CLK_TCK), 300) << "ms of processor time in 3 idle seconds";

  ASSERT_TRUE(display.close_window(*window));
  const auto code = (*program)->wait_for_exit();
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0) << (*program)->standard_error();
  // Nothing of the window or the screen is kept for the next run.
  const auto work = launcher.options().working_directory;
  EXPECT_FALSE(std::filesystem::exists(work / "imgui.ini"));
  EXPECT_FALSE(std::filesystem::exists(work / "imgui_log.txt"));
}

// The frame loop on its own: at rest it draws nothing, and a redraw request
// made on another thread draws exactly one frame (it is no input, so no
// frames follow to settle hover or activation).
TEST(WindowEndToEnd, RestDrawsNothingAndARedrawRequestDrawsOneFrame) {
  Xvfb display;
  TempDir work("vesprin-shell-probe-");
  ProgramOptions options;
  options.program = VESPRIN_SHELL_PROBE_BINARY;
  options.working_directory = work.path();
  options.environment = {{"HOME", work.path().string()}};
  auto program = display.start(options);
  ASSERT_TRUE(program) << program.error().message;
  auto window = display.wait_for_window("shell probe");
  ASSERT_TRUE(window) << window.error().message << "\n" << (*program)->standard_error();

  const auto frames = [&] {
    std::istringstream out((*program)->standard_output());
    int count = 0;
    for (std::string line; std::getline(out, line);) count += line.rfind("frame ", 0) == 0 ? 1 : 0;
    return count;
  };
  // The number of frames once none has come for two seconds.
  const auto frames_at_rest = [&] {
    int last = frames();
    auto quiet_since = std::chrono::steady_clock::now();
    const auto deadline = quiet_since + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const int now = frames();
      if (now != last) {
        last = now;
        quiet_since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - quiet_since >= std::chrono::seconds(2)) {
        break;
      }
    }
    return last;
  };

  int drawn = frames_at_rest();
  ASSERT_GE(drawn, 1);
  for (int request = 0; request < 2; ++request) {
    std::ofstream(work.path() / "redraw").put('\n');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (frames() == drawn && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(frames_at_rest(), drawn + 1) << "request " << request;
    drawn = frames();
  }

  ASSERT_TRUE(display.close_window(*window));
  const auto code = (*program)->wait_for_exit();
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0) << (*program)->standard_error();
  EXPECT_EQ(frames(), drawn);
}

TEST(WindowEndToEnd, NoDisplayGivesExitCode1AndOneErrorLine) {
  LauncherCopy launcher;
  ProgramOptions options = launcher.options();
  options.environment.emplace_back("DISPLAY", std::nullopt);
  options.environment.emplace_back("WAYLAND_DISPLAY", std::nullopt);
  auto program = start_program(options);
  ASSERT_TRUE(program) << program.error().message;
  const auto code = (*program)->wait_for_exit();
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 1);
  const std::string errors = (*program)->standard_error();
  EXPECT_EQ(errors.rfind("Error: ", 0), 0u) << errors;
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), '\n');
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
  EXPECT_EQ((*program)->standard_output(), "");
}

}  // namespace
}  // namespace vesprin::test
