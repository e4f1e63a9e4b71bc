/*
 * Checks a launcher window from outside: its title, size and hints are read through the X display,
 * its label from a screenshot's pixels, its end from the program's exit code. The geometry
 * returned by the first check gives later ones the window's place. Most mismatches are recorded
 * without stopping the test.
 */
#include "support/launcher_window.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "support/files.hpp"
#include "support/text_ink.hpp"

namespace vesprin::test {

std::optional<WindowGeometry> expect_launcher_window(const Xvfb& display, WindowId window, int scale) {
  EXPECT_EQ(display.window_title(window).value_or(""), "Vesprin Accord 1815");
  const auto geometry = display.geometry(window);
  EXPECT_TRUE(geometry) << geometry.error().message;
  // Without a geometry the size hints go unchecked; a wrong size is still returned.
  if (!geometry) return std::nullopt;
  const std::pair<int, int> size{720 * scale, 500 * scale};
  EXPECT_EQ(std::make_pair(geometry->width, geometry->height), size);
  const auto hints = display.size_hints(window);
  EXPECT_TRUE(hints) << hints.error().message;
  if (hints) {
    EXPECT_EQ(hints->min_size, size);
    EXPECT_EQ(hints->max_size, size);
  }
  return *geometry;
}

void expect_play_label_in_font(const Screenshot& shot, int x, int y, int scale, const std::string& font_file) {
  // The light pixels inside the button, clear of its outline.
  const int left = x + 42 * scale, top = y + 357 * scale;
  const InkMask label = ink_where(636 * scale, 72 * scale, [&](int px, int py) {
    const Rgb c = shot.pixel(left + px, top + py);
    // Halfway per channel: a green of (47, 117, 49) and white 255 give (151, 186, 152); all three
    // must be exceeded.
    return c.r > 151 && c.g > 186 && c.b > 152;  // over halfway from the button's green to white
  });
  const double in_font =
      ink_agreement(label, text_ink("JUGAR", 28.0f * static_cast<float>(scale), read_file(font_file)));
  const double bitmap = ink_agreement(label, text_ink("JUGAR", 28.0f * static_cast<float>(scale), ""));
  std::printf("JUGAR drawn %d x %d pixels: agreement %.2f with the font, %.2f with the bitmap font\n", label.width,
              label.height, in_font, bitmap);
  EXPECT_GT(in_font, 0.7);
  // The margin makes the match distinctive: at 0.75 with the font, the bitmap font must stay below
  // 0.55.
  EXPECT_LT(bitmap, in_font - 0.2);
}

void expect_closes_with_exit_code_zero(const Xvfb& display, WindowId window, Program& program,
                                       std::chrono::milliseconds timeout) {
  const auto closed = display.close_window(window);
  // A failed assertion leaves only this function, so a failed close skips the wait.
  ASSERT_TRUE(closed) << closed.error().message;
  const auto code = program.wait_for_exit(timeout);
  ASSERT_TRUE(code) << code.error().message << "\n" << program.standard_error();
  EXPECT_EQ(*code, 0) << program.standard_error();
}

}  // namespace vesprin::test
