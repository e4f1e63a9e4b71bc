// The header names the launcher's version from the build, the same value the
// update check takes as the running version. The test program is built twice
// (tests/app/header_version.cmake): with the project's version and with a
// build-time constant set to another, VESPRIN_EXPECTED_VERSION each time.
#include <gtest/gtest.h>

#include <string>

#include "app/theme.hpp"
#include "build_config.hpp"
#include "headless_screen.hpp"
#include "updater/release/update_flow.hpp"

namespace vesprin::test {
namespace {

using HeaderVersion = HeadlessScreen;

TEST_F(HeaderVersion, HeaderAndUpdateCheckNameTheBuildsVersion) {
  EXPECT_EQ(CURRENT_VERSION, VESPRIN_EXPECTED_VERSION);
  EXPECT_EQ(updater::default_update_flow_settings().current_version, VESPRIN_EXPECTED_VERSION);
  EXPECT_EQ(app::launcher_name_line(), "Launcher " VESPRIN_EXPECTED_VERSION);

  set_versions({version("Uno", "2026-01-01", "")});
  frame();
  // The header's second line, in its 11-point muted colour, under "1815".
  std::string header;
  float year_bottom = 0;
  for (const Glyph& g : glyphs("")) {
    if (g.colour == app::palette::TEXT_BRIGHT && g.pos.y < 150) year_bottom = std::max(year_bottom, g.end.y);
  }
  for (const Glyph& g : glyphs("")) {
    if (g.colour == app::palette::TEXT_MUTED && g.pos.y > year_bottom && g.pos.y < year_bottom + 20) header += g.text;
  }
  EXPECT_EQ(header, "Launcher" VESPRIN_EXPECTED_VERSION);
}

}  // namespace
}  // namespace vesprin::test
