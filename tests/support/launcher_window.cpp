#include "support/launcher_window.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace vesprin::test {

std::optional<WindowGeometry> expect_launcher_window(const Xvfb& display, WindowId window, int scale) {
  EXPECT_EQ(display.window_title(window).value_or(""), "Vesprin Accord 1815");
  const auto geometry = display.geometry(window);
  EXPECT_TRUE(geometry) << geometry.error().message;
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

void expect_closes_with_exit_code_zero(const Xvfb& display, WindowId window, Program& program,
                                       std::chrono::milliseconds timeout) {
  const auto closed = display.close_window(window);
  ASSERT_TRUE(closed) << closed.error().message;
  const auto code = program.wait_for_exit(timeout);
  ASSERT_TRUE(code) << code.error().message << "\n" << program.standard_error();
  EXPECT_EQ(*code, 0) << program.standard_error();
}

}  // namespace vesprin::test
