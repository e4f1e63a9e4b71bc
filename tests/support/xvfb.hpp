// A private X display for end-to-end tests: an Xvfb server of the test's
// own, programs started on it, and what a test needs to look at and drive a
// real window (the tools xdotool, xwininfo, xprop and ImageMagick's import).
// Mesa's software OpenGL serves the windows' contexts.
//
// Usage:
//
//   vesprin::test::Xvfb display;                       // throws if Xvfb fails
//   vesprin::test::ProgramOptions options;
//   options.program = launcher_copy;                   // any executable
//   options.working_directory = temp_dir;
//   options.environment = {{"HOME", temp_dir.string()}};
//   auto program = display.start(options);            // DISPLAY set for it
//   ASSERT_TRUE(program) << program.error().message;
//   auto window = display.wait_for_window("Vesprin Accord 1815");
//   ASSERT_TRUE(window) << window.error().message;
//   auto geometry = display.geometry(*window);         // x, y, width, height
//   auto hints = display.size_hints(*window);          // WM_NORMAL_HINTS
//   auto focus = display.focused_window();             // keyboard focus
//   auto shot = display.wait_for_pixel(10, 10, {12, 10, 8});  // first frame
//   auto click = display.click(100, 200);              // screen coordinates
//   display.set_resources("Xft.dpi: 192\n");          // scale 2 for later programs
//   ASSERT_TRUE(display.close_window(*window));        // WM_DELETE_WINDOW
//   auto code = (*program)->wait_for_exit();           // exit code
//   EXPECT_EQ(code.value_or(-1), 0);
//
// Without a window manager, a window is placed where its program asks (top
// left for GLFW's default) and has no frame: window and screen coordinates
// differ by the window's geometry only. start_program() (support/program.hpp)
// runs a program with no display at all. Everything started here is killed,
// and the server stopped, when its owner goes; all waits have generous
// default timeouts for loaded machines.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "gui/png_image.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"

namespace vesprin::test {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

[[nodiscard]] std::string to_string(const Rgb& colour);

// The whole screen, as taken at one moment.
struct Screenshot {
  RgbaImage image;
  [[nodiscard]] Rgb pixel(int x, int y) const;
};

struct WindowGeometry {
  int x = 0, y = 0;  // of the inner area, on the screen
  int width = 0, height = 0;
};

// WM_NORMAL_HINTS as the program set them; a size the program left out is
// absent.
struct SizeHints {
  std::optional<std::pair<int, int>> min_size;
  std::optional<std::pair<int, int>> max_size;
};

using WindowId = unsigned long;

class Xvfb {
 public:
  // Starts Xvfb on a free display (-displayfd) with one screen of the given
  // size and depth 24; throws std::runtime_error when it does not come up.
  explicit Xvfb(int width = 1280, int height = 1024);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":N".
  [[nodiscard]] const std::string& display() const { return display_; }

  // Starts a program on this display.
  [[nodiscard]] Expected<std::unique_ptr<Program>> start(const ProgramOptions& options) const;

  // The first mapped window whose title is exactly `title`, once there is one.
  [[nodiscard]] Expected<WindowId> wait_for_window(const std::string& title,
                                                   std::chrono::milliseconds timeout = 60s) const;
  // Whether any window with exactly this title is mapped now.
  [[nodiscard]] bool has_window(const std::string& title) const;
  // Every window with exactly this title that is mapped now.
  [[nodiscard]] std::vector<WindowId> windows_titled(const std::string& title) const;
  // The window that has the keyboard focus (without a window manager, the
  // one a program last gave it to).
  [[nodiscard]] Expected<WindowId> focused_window() const;

  [[nodiscard]] Expected<std::string> window_title(WindowId window) const;
  [[nodiscard]] Expected<WindowGeometry> geometry(WindowId window) const;
  [[nodiscard]] Expected<SizeHints> size_hints(WindowId window) const;

  [[nodiscard]] Expected<Screenshot> screenshot() const;
  // Takes screenshots until the pixel at (x, y) has `colour`; returns that
  // screenshot, or an error naming the colour last seen.
  [[nodiscard]] Expected<Screenshot> wait_for_pixel(int x, int y, Rgb colour,
                                                    std::chrono::milliseconds timeout = 60s) const;

  // Moves the pointer to (x, y) on the screen and clicks `button` there.
  [[nodiscard]] Expected<void> click(int x, int y, int button = 1) const;
  [[nodiscard]] Expected<void> move_pointer(int x, int y) const;
  // Gives `window` the keyboard focus and types one key (an X keysym name
  // such as "Down", "space" or "Return"), pressed and released.
  [[nodiscard]] Expected<void> press_key(WindowId window, const std::string& keysym) const;

  // Sets the X resources that programs started from now on read (the root
  // window's RESOURCE_MANAGER), such as "Xft.dpi: 192\n", from which GLFW
  // takes a display scale of 192 / 96 = 2.
  [[nodiscard]] Expected<void> set_resources(const std::string& resources) const;

  // Asks the window to close the way a window manager's close button does
  // (a WM_DELETE_WINDOW message).
  [[nodiscard]] Expected<void> close_window(WindowId window) const;

  // Runs an X client tool (xdotool, xprop, ...) on this display and returns
  // its standard output; an error when it fails or outlasts `timeout`.
  [[nodiscard]] Expected<std::string> run_tool(const std::vector<std::string>& command,
                                               std::chrono::milliseconds timeout = 30s) const;

 private:
  TempDir work_dir_{"vesprin-xvfb-"};
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace vesprin::test
