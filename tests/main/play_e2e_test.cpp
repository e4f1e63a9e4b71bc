// The play button of the real launcher in a real X window, with stand-ins
// for "tasklist.exe" and "cmd.exe" first on its PATH: a start closes the
// launcher and leaves the game's script running; a running game keeps the
// launcher open and starts nothing; a check that hangs is ended at its time
// limit; the keyboard activates it as a click does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/standin.hpp"
#include "support/xvfb.hpp"

namespace vesprin::test {
namespace {

namespace fs = std::filesystem;

constexpr Rgb PLAY_FILL{47, 118, 50};
const std::string TITLE = "Vesprin Accord 1815";

// A copy of the launcher beside its default game folder, which holds the
// versions manifest and one launch script, inside the stand-ins' folder.
class LauncherWithGame {
 public:
  explicit LauncherWithGame(const StandinDir& standins)
      : folder_(standins.path() / "Vesprin Accord"), path_value_(path_with(standins.path())) {
    fs::create_directories(game_root() / "tools" / "launcher");
    fs::copy_file(VESPRIN_OFFLINE_LAUNCHER_BINARY, folder_ / "vesprin-launcher");
    std::ofstream(game_root() / "tools" / "launcher" / "versions.json") << R"({
  "schema": 1,
  "versions": [
    {"id": "campaign", "name": "Campaña 1815", "released": "2026-09-01",
     "notes": "Prueba.", "launch": "Iniciar Campaña.cmd"}
  ]
})";
    std::ofstream(script()) << "@echo off\r\nstart vesprin-desktop.exe\r\n";
    fs::create_directories(folder_ / "work");
  }

  [[nodiscard]] fs::path game_root() const { return folder_ / "game"; }
  [[nodiscard]] fs::path script() const { return game_root() / "Iniciar Campaña.cmd"; }

  [[nodiscard]] ProgramOptions options() const {
    ProgramOptions options;
    options.program = folder_ / "vesprin-launcher";
    options.working_directory = folder_ / "work";
    options.environment = {{"PATH", path_value_}, {"HOME", (folder_ / "work").string()}};
    return options;
  }

 private:
  fs::path folder_;
  std::string path_value_;
};

// The centre of the play button, found by its fill once it is drawn.
Expected<std::pair<int, int>> find_play_button(const Xvfb& display, WindowId window) {
  const auto geometry = display.geometry(window);
  if (!geometry) return pass_up(geometry);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const auto shot = display.screenshot();
    if (!shot) return pass_up(shot);
    int left = geometry->width, top = geometry->height, right = -1, bottom = -1;
    for (int y = 0; y < geometry->height; ++y) {
      for (int x = 0; x < geometry->width; ++x) {
        if (shot->pixel(geometry->x + x, geometry->y + y) != PLAY_FILL) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    if (right - left > 300 && bottom - top > 40)
      return std::make_pair(geometry->x + (left + right) / 2, geometry->y + (top + bottom) / 2);
    if (std::chrono::steady_clock::now() >= deadline) return fail("the play button was never drawn");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEST(PlayEndToEnd, StartRunsTheScriptAndClosesTheLauncher) {
  StandinDir standins;
  standins.install("tasklist.exe",
                   {.standard_output = "INFO: No tasks are running which match the specified criteria.\r\n"});
  // The script's interpreter lives on well after the launcher has gone, for
  // longer than any wait here; the stand-ins' folder ends it with the test.
  standins.install("cmd.exe", {.stay_alive = std::chrono::minutes(10)});
  LauncherWithGame launcher(standins);

  Xvfb display;
  auto program = display.start(launcher.options());
  ASSERT_TRUE(program) << program.error().message;
  const auto window = display.wait_for_window(TITLE);
  ASSERT_TRUE(window) << window.error().message << "\n" << (*program)->standard_error();
  const auto button = find_play_button(display, *window);
  ASSERT_TRUE(button) << button.error().message;
  // The click moves the pointer there first (and waits for the move).
  ASSERT_TRUE(display.click(button->first, button->second));

  const auto code = (*program)->wait_for_exit();
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0) << (*program)->standard_error();

  EXPECT_EQ(standins.runs("tasklist.exe").size(), 1u);
  const auto run = standins.wait_for_run("cmd.exe");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, (std::vector<std::string>{"/D", "/C", launcher.script().string()}));
  EXPECT_EQ(run->working_directory, launcher.game_root().string());
  EXPECT_FALSE(standins.finished("cmd.exe"));
  EXPECT_TRUE(process_alive(run->pid)) << "the started script did not outlive the launcher";
  EXPECT_EQ(standins.runs("cmd.exe").size(), 1u);

  // The game, still running, holds nothing of the launcher's claim to run
  // once: the launcher starts again.
  auto again = display.start(launcher.options());
  ASSERT_TRUE(again) << again.error().message;
  const auto reopened = display.wait_for_window(TITLE);
  ASSERT_TRUE(reopened) << reopened.error().message << "\n" << (*again)->standard_error();
  ASSERT_TRUE(display.close_window(*reopened));
  EXPECT_EQ((*again)->wait_for_exit().value_or(-1), 0);
}

// A "tasklist.exe" that never ends holds the window no longer than the
// check's time limit: it is then ended, the check counts as no game
// running, and the game starts.
TEST(PlayEndToEnd, HungCheckIsEndedAndTheGameStarts) {
  StandinDir standins;
  standins.install("tasklist.exe", {.stay_alive = std::chrono::minutes(10)});
  standins.install("cmd.exe", {.stay_alive = std::chrono::minutes(10)});
  LauncherWithGame launcher(standins);

  Xvfb display;
  auto program = display.start(launcher.options());
  ASSERT_TRUE(program) << program.error().message;
  const auto window = display.wait_for_window(TITLE);
  ASSERT_TRUE(window) << window.error().message << "\n" << (*program)->standard_error();
  const auto button = find_play_button(display, *window);
  ASSERT_TRUE(button) << button.error().message;
  const auto clicked = std::chrono::steady_clock::now();
  ASSERT_TRUE(display.click(button->first, button->second));

  const auto started = standins.wait_for_run("cmd.exe", 0, std::chrono::seconds(15));
  const auto took = std::chrono::steady_clock::now() - clicked;
  ASSERT_TRUE(started) << "the game was not started within 15 s";
  std::printf("[ timing   ] %lld ms from the click to the game's start\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_EQ(started->arguments, (std::vector<std::string>{"/D", "/C", launcher.script().string()}));
  const auto code = (*program)->wait_for_exit();
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0) << (*program)->standard_error();

  // The check waited its limit for the tasklist, then ended it.
  EXPECT_GE(took, std::chrono::milliseconds(9500));
  const auto runs = standins.runs("tasklist.exe");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(standins.finished("tasklist.exe"));
  EXPECT_FALSE(process_alive(runs[0].pid)) << "the hung tasklist.exe was left running";
}

// The pixels of the status area (below the play button) in a screenshot.
std::vector<Rgb> status_area(const Screenshot& shot, const WindowGeometry& window) {
  std::vector<Rgb> pixels;
  for (int y = 440; y < 500; ++y) {
    for (int x = 0; x < 720; ++x) pixels.push_back(shot.pixel(window.x + x, window.y + y));
  }
  return pixels;
}

// JUGAR answers at once: while a slow running-game check holds the window,
// the screen already shows the opening text (the status area differs from
// before the click and from the refusal after it), and a click made while
// the check runs is dropped, not replayed as a second activation.
TEST(PlayEndToEnd, TheOpeningTextShowsDuringASlowCheckAndClicksMeanwhileAreDropped) {
  StandinDir standins;
  standins.install("tasklist.exe", {.standard_output = "\"vesprin-desktop.exe\",\"4242\",\"Console\"\r\n",
                                    .stay_alive = std::chrono::seconds(3)});
  standins.install("cmd.exe");
  LauncherWithGame launcher(standins);
  Xvfb display;
  auto program = display.start(launcher.options());
  ASSERT_TRUE(program) << program.error().message;
  const auto window = display.wait_for_window(TITLE);
  ASSERT_TRUE(window) << window.error().message << "\n" << (*program)->standard_error();
  const auto geometry = display.geometry(*window);
  ASSERT_TRUE(geometry) << geometry.error().message;
  const auto button = find_play_button(display, *window);
  ASSERT_TRUE(button) << button.error().message;
  // The update check's failure has long reached the status line.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto before = display.screenshot();
  ASSERT_TRUE(before) << before.error().message;

  ASSERT_TRUE(display.click(button->first, button->second));
  ASSERT_TRUE(standins.wait_for_run("tasklist.exe", 0, std::chrono::seconds(20)));
  const auto during = display.screenshot();
  ASSERT_TRUE(during) << during.error().message;
  EXPECT_FALSE(standins.finished("tasklist.exe")) << "the check ended before the screenshot";
  // A second click while the window is held, where the pointer is (a move
  // with --sync would wait for the held window).
  ASSERT_TRUE(display.run_tool({"xdotool", "click", "1"}));
  EXPECT_FALSE(standins.finished("tasklist.exe")) << "the check ended before the second click";

  ASSERT_TRUE(standins.wait_until_finished("tasklist.exe"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto after = display.screenshot();
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_NE(status_area(*during, *geometry), status_area(*before, *geometry)) << "no opening text during the check";
  EXPECT_NE(status_area(*during, *geometry), status_area(*after, *geometry)) << "no refusal after the check";
  EXPECT_EQ(standins.runs("tasklist.exe").size(), 1u) << "the click made during the check was replayed";

  // A click afterwards is an activation again.
  ASSERT_TRUE(display.run_tool({"xdotool", "click", "1"}));
  EXPECT_TRUE(standins.wait_for_run("tasklist.exe", 1, std::chrono::seconds(20)));
  ASSERT_TRUE(standins.wait_until_finished("tasklist.exe", 1));
  EXPECT_TRUE((*program)->running());
  ASSERT_TRUE(display.close_window(*window));
  EXPECT_EQ((*program)->wait_for_exit().value_or(-1), 0);
}

// A launcher in its window whose "tasklist.exe" always finds the game
// running: each activation of the play button is one check, and nothing is
// started.
class GameRunning : public ::testing::Test {
 protected:
  void SetUp() override {
    standins.install("tasklist.exe",
                     {.standard_output = "\"vesprin-desktop.exe\",\"4242\",\"Console\",\"1\",\"210.112 K\"\r\n"});
    standins.install("cmd.exe");
    launcher.emplace(standins);
    auto started = display.start(launcher->options());
    ASSERT_TRUE(started) << started.error().message;
    program = std::move(*started);
    const auto found = display.wait_for_window(TITLE);
    ASSERT_TRUE(found) << found.error().message << "\n" << program->standard_error();
    window = *found;
  }

  // The launcher is still open and has started nothing; closing it ends it
  // with exit code 0.
  void expect_open_then_close() {
    EXPECT_TRUE(program->running());
    EXPECT_TRUE(display.has_window(TITLE));
    EXPECT_TRUE(standins.runs("cmd.exe").empty());
    ASSERT_TRUE(display.close_window(window));
    const auto code = program->wait_for_exit();
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(standins.runs("cmd.exe").empty());
  }

  StandinDir standins;
  std::optional<LauncherWithGame> launcher;
  Xvfb display;
  std::unique_ptr<Program> program;
  WindowId window = 0;
};

TEST_F(GameRunning, ClickKeepsTheLauncherOpen) {
  const auto button = find_play_button(display, window);
  ASSERT_TRUE(button) << button.error().message;
  // The click moves the pointer there first (and waits for the move).
  ASSERT_TRUE(display.click(button->first, button->second));

  // The check ran; a moment after its answer the window is still there.
  ASSERT_TRUE(standins.wait_until_finished("tasklist.exe"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  expect_open_then_close();
}

// The keyboard reaches the play button too: Enter, keypad Enter and Space
// each activate it once.
TEST_F(GameRunning, EnterKeypadEnterAndSpaceActivatePlay) {
  ASSERT_TRUE(find_play_button(display, window));
  // Tab moves the focus from the list to the play button.
  ASSERT_TRUE(display.press_key(window, "Tab"));
  const char* const keys[] = {"Return", "KP_Enter", "space"};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    ASSERT_TRUE(display.press_key(window, keys[i]));
    EXPECT_TRUE(standins.wait_for_run("tasklist.exe", i, std::chrono::seconds(30))) << keys[i];
    ASSERT_TRUE(standins.wait_until_finished("tasklist.exe", i)) << keys[i];
    // The next key only once the launcher has drawn its frames again: a
    // release and the next press taken in one go, while the check held the
    // window, would read as one key held down (for Space as for Enter).
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  EXPECT_EQ(standins.runs("tasklist.exe").size(), std::size(keys)) << "one key, one activation";
  expect_open_then_close();
}

}  // namespace
}  // namespace vesprin::test
