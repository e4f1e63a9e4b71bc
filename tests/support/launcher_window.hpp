// What every end-to-end test of the real launcher expects of its window,
// natively and under Wine, in one place:
//
//   auto window = display.wait_for_window("Vesprin Accord 1815");
//   const auto geometry = expect_launcher_window(display, *window);  // 720 x 500, not resizable
//   ...
//   expect_closes_with_exit_code_zero(display, *window, **program);
#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "support/program.hpp"
#include "support/xvfb.hpp"

namespace vesprin::test {

using namespace std::chrono_literals;

// The launcher's one window: titled "Vesprin Accord 1815", its inner area
// 720 x 500 points at the display's `scale`, pinned to that size by its size
// hints (not resizable). Each difference is a test failure; the geometry,
// for the measurements that follow, or nothing when it cannot be read.
[[nodiscard]] std::optional<WindowGeometry> expect_launcher_window(const Xvfb& display, WindowId window, int scale = 1);

// The play button's label, in `shot` of a launcher window at (x, y) drawn at
// the display's `scale`, has the shapes of JUGAR set in `font_file` (the
// built-in font) at 28 points, and not those of Dear ImGui's bitmap font:
// judged by glyph shape, not by a count of pixels. Prints both agreements.
void expect_play_label_in_font(const Screenshot& shot, int x, int y, int scale, const std::string& font_file);

// Closes `window` as a window manager's close button does and expects its
// program to end with exit code 0 within `timeout`.
void expect_closes_with_exit_code_zero(const Xvfb& display, WindowId window, Program& program,
                                       std::chrono::milliseconds timeout = 60s);

}  // namespace vesprin::test
