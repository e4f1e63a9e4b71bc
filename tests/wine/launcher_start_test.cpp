// How the Windows launcher starts, under Wine in Xvfb: the DLLs it loads at
// run time come from the system folder, never from copies planted beside
// it; a second start of the same program file ends with exit code 0, opens
// no window and brings the first one's, minimized, back to the front.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"
#include "wine/wine_session.hpp"

namespace vesprin::test::wine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* TITLE = "Vesprin Accord 1815";
constexpr Rgb WINDOW_BACKGROUND{12, 10, 8};

// What GLFW loads with LoadLibraryA when it starts, by bare name, apart from
// core DLLs of the system that are loaded already. Not "shcore.dll", which
// GLFW asks for too: Wine's shell32, which the launcher imports, imports it,
// so a planted copy would be taken when the process is made, before any of
// the launcher's code runs (on Windows it is one of the KnownDLLs, which
// always come from the system folder).
const std::vector<std::string> RUN_TIME_DLLS = {"dinput8.dll",   "xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll",
                                                "xinput1_2.dll", "xinput1_1.dll", "dwmapi.dll"};

// Wine takes its own builtin DLLs over any file of the same name unless told
// otherwise: these overrides (with the prefix's usual ones) make it load
// the planted DLLs first, as Windows does, wherever the search finds them.
std::string native_first_overrides() {
  std::string names;
  for (const auto& dll : RUN_TIME_DLLS) names += (names.empty() ? "" : ",") + dll.substr(0, dll.size() - 4);
  return "mscoree,mshtml=;" + names + "=n,b";
}

// Copies of the offline launcher in folders of their own, each started from
// a folder beside it.
class Launchers {
 public:
  // A copy in the folder `name`; its program file.
  fs::path copy(const std::string& name) const {
    const fs::path program = root_.path() / name / "vesprin-launcher.exe";
    fs::create_directories(program.parent_path());
    fs::create_directories(root_.path() / "work");
    fs::copy_file(EndToEnd::get().offline_launcher(), program);
    return program;
  }

  Expected<std::unique_ptr<Program>> start(
      const Xvfb& display, const fs::path& program,
      std::vector<std::pair<std::string, std::optional<std::string>>> environment = {}) const {
    ProgramOptions options;
    options.program = wine_run();
    options.arguments = {program.string()};
    options.working_directory = root_.path() / "work";
    options.environment = std::move(environment);
    return display.start(options);
  }

  [[nodiscard]] const fs::path& root() const { return root_.path(); }

 private:
  TempDir root_{"vesprin-wine-start-"};
};

// The launcher's window, once drawn.
Expected<WindowId> drawn_window(const Xvfb& display, Program& program) {
  auto window = display.wait_for_window(TITLE, 180s);
  if (!window) return fail(window.error().message + "\n" + program.standard_error());
  const auto geometry = display.geometry(*window);
  if (!geometry) return pass_up(geometry);
  const auto shot = display.wait_for_pixel(geometry->x + 5, geometry->y + 5, WINDOW_BACKGROUND, 120s);
  if (!shot) return pass_up(shot);
  return window;
}

void close_and_expect_exit_code_0(const Xvfb& display, WindowId window, Program& program) {
  ASSERT_TRUE(display.close_window(window));
  const auto code = program.wait_for_exit(120s);
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0) << program.standard_error();
}

TEST(WineLauncherStart, PlantedLibrariesBesideItAreNotLoaded) {
  Launchers launchers;
  const fs::path program = launchers.copy("descargas");
  const fs::path folder = program.parent_path();
  for (const auto& dll : RUN_TIME_DLLS) fs::copy_file(EndToEnd::get().planted_dll(), folder / dll);
  const auto loaded = [&](const std::string& dll) { return fs::exists(folder / (dll + ".loaded")); };

  const std::vector<std::pair<std::string, std::optional<std::string>>> environment = {
      {"WINEDLLOVERRIDES", native_first_overrides()}};

  // Control: a program of that folder that loads one by the standard search
  // takes the planted copy; the folder would show a launcher that did.
  const fs::path control = folder / "control.exe";
  fs::copy_file(EndToEnd::get().helper(), control);
  const auto controlled = run_windows(control, {"load-library", "dinput8.dll"}, environment);
  ASSERT_TRUE(controlled) << controlled.error().message;
  if (!loaded("dinput8.dll")) {
    GTEST_SKIP() << "Wine's loader did not take the planted dinput8.dll even for a plain LoadLibrary, so a "
                    "planted DLL cannot show here: "
                 << "exit code " << controlled->exit_code << ", " << controlled->standard_output
                 << controlled->standard_error;
  }
  fs::remove(folder / "dinput8.dll.loaded");
  fs::remove(control);

  Xvfb display;
  auto launcher = launchers.start(display, program, environment);
  ASSERT_TRUE(launcher) << launcher.error().message;
  // GLFW has asked for them by the time the window is there.
  const auto window = drawn_window(display, **launcher);
  for (const auto& dll : RUN_TIME_DLLS) EXPECT_FALSE(loaded(dll)) << "the launcher loaded the planted " << dll;
  ASSERT_TRUE(window) << window.error().message;
  close_and_expect_exit_code_0(display, *window, **launcher);
}

// Later starts of the same program file end at once with exit code 0 and
// open no window; each brings the first one's window to the front, from
// behind another program's window and from minimized. A copy elsewhere is
// another program, with a window of its own.
TEST(WineLauncherStart, LaterStartsOfTheSameProgramBringTheFirstForward) {
  Launchers launchers;
  const fs::path program = launchers.copy("lanzador");
  const fs::path other = launchers.copy("otro lanzador");
  Xvfb display;

  auto first = launchers.start(display, program);
  ASSERT_TRUE(first) << first.error().message;
  const auto window = drawn_window(display, **first);
  ASSERT_TRUE(window) << window.error().message;
  auto beside = launchers.start(display, other);
  ASSERT_TRUE(beside) << beside.error().message;
  ASSERT_TRUE(wait_until([&] { return display.windows_titled(TITLE).size() == 2; }, 180s))
      << (*beside)->standard_error();
  WindowId other_window = 0;
  for (const WindowId id : display.windows_titled(TITLE)) {
    if (id != *window) other_window = id;
  }

  // Which window is in front is asked of Windows: under Wine without a
  // window manager, X leaves its focus at PointerRoot.
  const auto in_front = [&](const fs::path& expected) {
    return wait_until([&] { return ascii::iequals(foreground_program(), windows_path(expected)); }, 60s);
  };
  const auto later_start = [&] {
    const auto started = std::chrono::steady_clock::now();
    auto later = launchers.start(display, program);
    ASSERT_TRUE(later) << later.error().message;
    const auto code = (*later)->wait_for_exit(120s);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 0) << (*later)->standard_error();
    std::printf("[ timing   ] a later start ended after %lld ms under Wine\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    std::this_thread::sleep_for(3s);  // time for a window it might still open
    const auto windows = display.windows_titled(TITLE);
    EXPECT_EQ(windows.size(), 2u) << "only the first start's and the other copy's";
  };

  ASSERT_TRUE(in_front(other)) << foreground_program();
  later_start();
  EXPECT_TRUE(in_front(program)) << foreground_program();

  minimize_windows_of(program);
  ASSERT_TRUE(wait_until([&] { return !ascii::iequals(foreground_program(), windows_path(program)); }, 60s))
      << "still in front after being minimized";
  later_start();
  EXPECT_TRUE(in_front(program)) << foreground_program();

  close_and_expect_exit_code_0(display, other_window, **beside);
  EXPECT_TRUE((*first)->running());
  close_and_expect_exit_code_0(display, *window, **first);
}

// A program that makes the launcher's claim name and shows no launcher
// window keeps no start of the launcher from running: the later start looks
// for a window to bring forward, finds none, and opens its own.
TEST(WineLauncherStart, SquattedClaimNameLeavesTheLauncherRunning) {
  Launchers launchers;
  const fs::path program = launchers.copy("ocupado");
  const fs::path marker = launchers.root() / "squatted";
  ProgramOptions squat;
  squat.program = wine_run();
  squat.arguments = {EndToEnd::get().helper().string(), "squat-claim", windows_path(program), "90",
                     windows_path(marker)};
  auto squatter = start_program(squat);
  ASSERT_TRUE(squatter) << squatter.error().message;
  ASSERT_TRUE(wait_until([&] { return fs::exists(marker); }, 60s)) << (*squatter)->standard_error();

  Xvfb display;
  const auto started = std::chrono::steady_clock::now();
  auto launcher = launchers.start(display, program);
  ASSERT_TRUE(launcher) << launcher.error().message;
  const auto window = drawn_window(display, **launcher);
  ASSERT_TRUE(window) << window.error().message;
  std::printf(
      "[ timing   ] with its claim name squatted the launcher drew its window after %lld ms\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE((*launcher)->running());
  close_and_expect_exit_code_0(display, *window, **launcher);
}

}  // namespace
}  // namespace vesprin::test::wine
