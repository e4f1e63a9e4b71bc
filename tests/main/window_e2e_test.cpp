// The real launcher in a real X window: its fixed window, what it draws,
// clicks and keys through the reactive frame loop, idling without work,
// closing with exit code 0, and exit code 1 without a display; the notes'
// margins and the header picture measured on screenshots at display scales
// 1 and 2.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/png_image.hpp"
#include "support/area_average.hpp"
#include "support/files.hpp"
#include "support/launcher_window.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"
#include "vesprin/embedded_assets.hpp"

namespace vesprin::test {
namespace {

constexpr Rgb WINDOW_BACKGROUND{12, 10, 8};
constexpr Rgb PLAY_FILL{47, 118, 50};
constexpr Rgb SELECTED_ROW{0x4A, 0x1A, 0x14};
constexpr Rgb FRAME_FILL{0x18, 0x14, 0x0F};
constexpr Rgb FOCUS_FRAME{192, 222, 255};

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

  // Gives the copy a default game folder ("game" beside it) whose manifest
  // holds these versions (JSON array).
  void set_versions(const std::string& versions) const {
    write_file(root_.path() / "bin" / "game" / "tools" / "launcher" / "versions.json",
               R"({"schema": 1, "versions": )" + versions + "}");
  }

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
  const auto geometry = expect_launcher_window(display, *window);
  ASSERT_TRUE(geometry);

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

  // The keyboard: the pointer out of the way, Up chooses the first row and
  // Down the second, Home and End the ends, each key pressed and released
  // in one go.
  ASSERT_TRUE(display.move_pointer(x + 700, y + 480));
  ASSERT_TRUE(display.press_key(*window, "Up"));
  shot = display.wait_for_pixel(first_row[0], first_row[1], SELECTED_ROW, std::chrono::seconds(20));
  ASSERT_TRUE(shot) << shot.error().message;
  ASSERT_TRUE(display.press_key(*window, "Down"));
  shot = display.wait_for_pixel(second_row[0], second_row[1], SELECTED_ROW, std::chrono::seconds(20));
  ASSERT_TRUE(shot) << shot.error().message;
  ASSERT_TRUE(display.press_key(*window, "Home"));
  shot = display.wait_for_pixel(first_row[0], first_row[1], SELECTED_ROW, std::chrono::seconds(20));
  ASSERT_TRUE(shot) << shot.error().message;
  ASSERT_TRUE(display.press_key(*window, "End"));
  shot = display.wait_for_pixel(second_row[0], second_row[1], SELECTED_ROW, std::chrono::seconds(20));
  ASSERT_TRUE(shot) << shot.error().message;
  EXPECT_EQ(shot->pixel(first_row[0], first_row[1]), FRAME_FILL);
  // Tab puts the focus frame (the selection stroke) around the play button.
  ASSERT_TRUE(display.press_key(*window, "Tab"));
  shot = display.wait_for_pixel(x + 39, y + 400, FOCUS_FRAME, std::chrono::seconds(20));
  ASSERT_TRUE(shot) << shot.error().message;

  // Left alone, the window draws nothing: next to no processor time.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long before = cpu_ticks((*program)->pid());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long used = cpu_ticks((*program)->pid()) - before;
  EXPECT_LE(used * 1000 / sysconf(_SC_CLK_TCK), 300) << "ms of processor time in 3 idle seconds";

  expect_closes_with_exit_code_zero(display, *window, **program);
  // Nothing of the window or the screen is kept for the next run.
  const auto work = launcher.options().working_directory;
  EXPECT_FALSE(std::filesystem::exists(work / "imgui.ini"));
  EXPECT_FALSE(std::filesystem::exists(work / "imgui_log.txt"));
}

// One launcher per program file: a second start of the same copy ends at
// once with exit code 0 and opens no window; the first one's window, which
// another program's window had covered and taken the keyboard focus from,
// comes to the front with the focus.
TEST(WindowEndToEnd, SecondStartOfTheSameProgramBringsTheFirstForward) {
  Xvfb display;
  LauncherCopy launcher;
  auto first = display.start(launcher.options());
  ASSERT_TRUE(first) << first.error().message;
  const auto window = display.wait_for_window("Vesprin Accord 1815");
  ASSERT_TRUE(window) << window.error().message << "\n" << (*first)->standard_error();
  const auto geometry = display.geometry(*window);
  ASSERT_TRUE(geometry) << geometry.error().message;
  const int corner[2] = {geometry->x + 5, geometry->y + 5};
  ASSERT_TRUE(display.wait_for_pixel(corner[0], corner[1], WINDOW_BACKGROUND));

  // Another program's window opens over it, with the focus.
  TempDir probe_work("vesprin-shell-probe-");
  ProgramOptions probe_options;
  probe_options.program = VESPRIN_SHELL_PROBE_BINARY;
  probe_options.working_directory = probe_work.path();
  probe_options.environment = {{"HOME", probe_work.path().string()}};
  auto probe = display.start(probe_options);
  ASSERT_TRUE(probe) << probe.error().message;
  const auto probe_window = display.wait_for_window("shell probe");
  ASSERT_TRUE(probe_window) << probe_window.error().message;
  ASSERT_TRUE(display.run_tool({"xdotool", "windowraise", std::to_string(*probe_window), "windowfocus", "--sync",
                                std::to_string(*probe_window)}));
  ASSERT_EQ(display.focused_window().value_or(0), *probe_window);
  const auto covered = [&] {
    const auto shot = display.screenshot();
    return shot && shot->pixel(corner[0], corner[1]) != WINDOW_BACKGROUND;
  };
  for (int i = 0; i < 100 && !covered(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(covered()) << "the other window does not cover the launcher's corner";

  const auto started = std::chrono::steady_clock::now();
  auto second = display.start(launcher.options());
  ASSERT_TRUE(second) << second.error().message;
  const auto code = (*second)->wait_for_exit(std::chrono::seconds(30));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0) << (*second)->standard_error();
  std::printf("[ timing   ] the second start ended after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ((*second)->standard_error(), "");
  EXPECT_EQ(display.windows_titled("Vesprin Accord 1815"), std::vector<WindowId>{*window});

  // The first comes to the front with the focus, and is drawn there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (display.focused_window().value_or(0) != *window && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(display.focused_window().value_or(0), *window);
  EXPECT_TRUE(display.wait_for_pixel(corner[0], corner[1], WINDOW_BACKGROUND, std::chrono::seconds(20)));

  EXPECT_TRUE((*first)->running());
  expect_closes_with_exit_code_zero(display, *window, **first);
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

  expect_closes_with_exit_code_zero(display, *window, **program);
  EXPECT_EQ(frames(), drawn);
}

// Bounds of the pixels inside `frame` (inclusive pixel coordinates) whose
// colour differs from `fill`.
struct PixelBox {
  int left = 0, top = 0, right = -1, bottom = -1;
};

PixelBox bounds_of(const Screenshot& shot, const PixelBox& within, const std::function<bool(Rgb)>& wanted) {
  PixelBox box{within.right + 1, within.bottom + 1, within.left - 1, within.top - 1};
  for (int y = within.top; y <= within.bottom; ++y) {
    for (int x = within.left; x <= within.right; ++x) {
      if (!wanted(shot.pixel(x, y))) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// The notes' text sits 10 points inside its frame on all four sides, and the
// header picture is the title picture reduced by area averaging, at display
// scales 1 and 2 (GLFW takes the scale from the X resource Xft.dpi). The
// notes run long enough to grow the frame, in several scripts.
class WindowAtScale : public ::testing::TestWithParam<int> {};

TEST_P(WindowAtScale, NotesMarginsAndHeaderPicture) {
  const int scale = GetParam();
  Xvfb display(1600, 1200);
  ASSERT_TRUE(display.set_resources("Xft.dpi: " + std::to_string(96 * scale) + "\n"));
  LauncherCopy launcher;
  std::string notes;
  // Long enough to grow the frame, short enough not to scroll.
  for (int i = 0; i < 5; ++i) notes += "Campaña de 1815 — mapa de Europa, 5 € ‘extra’, Москва и Αθήνα. ";
  launcher.set_versions(
      R"([{"id": "v1", "name": "Versión 1", "released": "2026-01-01", "launch": "a.cmd", "notes": ")" + notes +
      R"("}])");
  auto program = display.start(launcher.options());
  ASSERT_TRUE(program) << program.error().message;
  auto window = display.wait_for_window("Vesprin Accord 1815");
  ASSERT_TRUE(window) << window.error().message << "\n" << (*program)->standard_error();
  const auto geometry = expect_launcher_window(display, *window, scale);
  ASSERT_TRUE(geometry);
  ASSERT_EQ(geometry->width, 720 * scale);
  const int x = geometry->x;
  const int y = geometry->y;

  // The notes frame's right margin, clear of the text, once drawn.
  auto shot = display.wait_for_pixel(x + 685 * scale, y + 180 * scale, FRAME_FILL);
  ASSERT_TRUE(shot) << shot.error().message;
  const PixelBox right_column{x + 360 * scale, y + 120 * scale, x + 719 * scale, y + 480 * scale};
  const PixelBox frame = bounds_of(*shot, right_column, [](Rgb c) { return c == FRAME_FILL; });
  const PixelBox ink = bounds_of(*shot, frame, [](Rgb c) { return c != FRAME_FILL; });
  ASSERT_LE(ink.left, ink.right) << "no text in the notes frame";
  const int left = ink.left - frame.left;
  const int top = ink.top - frame.top;
  const int right = frame.right - ink.right;
  const int bottom = frame.bottom - ink.bottom;
  std::printf("scale %d: notes frame %d x %d pixels, text margins left %d, top %d, right %d, bottom %d pixels\n", scale,
              frame.right - frame.left + 1, frame.bottom - frame.top + 1, left, top, right, bottom);
  EXPECT_EQ(frame.right - frame.left + 1, 316 * scale);
  EXPECT_GT(frame.bottom - frame.top + 1, 130 * scale) << "the notes should grow the frame";
  for (const int margin : {left, top, right, bottom}) EXPECT_GE(margin, 10 * scale);
  // Not much further in either: the first letter starts the line, the first
  // line's capitals reach near its top, the last line ends the frame's
  // content.
  EXPECT_LE(left, 11 * scale);
  EXPECT_LE(top, 14 * scale);
  EXPECT_LE(bottom, 15 * scale);

  // The header: 300 x 98.73 points at (210, 8), its rows that lie wholly on
  // screen over the window's background. Against what each pixel ideally
  // shows (the mean of the picture's area under it), and against the
  // picture reduced to the texture's whole pixels (300 x 99 at scale 1),
  // which the drawn height stretches by a fraction of a pixel.
  const auto title = gui::decode_png(assets::TITLE_PICTURE_PNG);
  ASSERT_TRUE(title);
  const int width = 300 * scale;
  const double drawn_height = 674.0 * width / 2048;
  const auto rows = static_cast<std::uint32_t>(std::floor(drawn_height));
  const auto texture_rows = static_cast<std::uint32_t>(std::lround(drawn_height));
  const auto mean_error = [&](const std::vector<AveragedPixel>& reference) {
    double error = 0;
    for (std::uint32_t row = 0; row < rows; ++row) {
      for (int column = 0; column < width; ++column) {
        const AveragedPixel& p = reference[static_cast<std::size_t>(row) * width + column];
        const double keep = 1.0 - p.a / 255.0;
        const Rgb seen = shot->pixel(x + 210 * scale + column, y + 8 * scale + static_cast<int>(row));
        error += std::abs(seen.r - (p.r + WINDOW_BACKGROUND.r * keep)) +
                 std::abs(seen.g - (p.g + WINDOW_BACKGROUND.g * keep)) +
                 std::abs(seen.b - (p.b + WINDOW_BACKGROUND.b * keep));
      }
    }
    return error / (3.0 * rows * width);
  };
  const double ideal = mean_error(area_average(*title, width, rows, width, drawn_height));
  const double to_texture = mean_error(area_average(*title, width, texture_rows));
  std::printf(
      "scale %d: header mean error per channel %.2f against the ideal picture, %.2f against a %d x %u area "
      "average\n",
      scale, ideal, to_texture, width, texture_rows);
  EXPECT_LT(ideal, 1.0);
  EXPECT_LT(to_texture, 1.3);

  expect_closes_with_exit_code_zero(display, *window, **program);
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowAtScale, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& scale) { return "x" + std::to_string(scale.param); });

// Where the system has no font at all (fontconfig with no font folder),
// the screen is drawn with the built-in font: the play button's label has
// the shapes of DejaVu Sans at 28 pixels, not those of Dear ImGui's bitmap
// font.
TEST(WindowEndToEnd, BuiltInFontWhereTheSystemHasNone) {
  TempDir fonts("vesprin-no-fonts-");
  write_file(fonts.path() / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" +
                                              (fonts.path() / "cache").string() + "</cachedir></fontconfig>\n");
  Xvfb display;
  LauncherCopy launcher;
  ProgramOptions options = launcher.options();
  options.environment.emplace_back("FONTCONFIG_FILE", (fonts.path() / "fonts.conf").string());
  auto program = display.start(options);
  ASSERT_TRUE(program) << program.error().message;
  const auto window = display.wait_for_window("Vesprin Accord 1815");
  ASSERT_TRUE(window) << window.error().message << "\n" << (*program)->standard_error();
  const auto geometry = display.geometry(*window);
  ASSERT_TRUE(geometry) << geometry.error().message;
  const auto shot = display.wait_for_pixel(geometry->x + 60, geometry->y + 400, PLAY_FILL);
  ASSERT_TRUE(shot) << shot.error().message;

  expect_play_label_in_font(*shot, geometry->x, geometry->y, 1, VESPRIN_BUILTIN_FONT_FILE);

  expect_closes_with_exit_code_zero(display, *window, **program);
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
