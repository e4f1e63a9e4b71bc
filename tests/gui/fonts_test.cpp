// The screen's fonts: the system's proportional font at every text size of
// the screen times the display scale, with every glyph the screen's texts
// need.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "gui/fonts.hpp"

namespace vesprin::gui {
namespace {

TEST(Fonts, EverySizeTimesTheScaleWithTheGlyphsOfTheTexts) {
  // Spanish letters and marks, the row separator "·" and the ellipsis "…".
  const ImWchar needed[] = {u'á', u'é', u'í', u'ó', u'ú', u'ü', u'ñ', u'Á', u'É', u'Í',
                            u'Ó', u'Ú', u'Ñ', u'¿', u'¡', u'·', u'…', u'%', u'.'};
  for (const float scale : {1.0f, 1.5f, 2.0f}) {
    ImFontAtlas atlas;
    const FontSet fonts(atlas, scale);
    ASSERT_TRUE(atlas.Build());
    EXPECT_TRUE(fonts.system_font()) << "fontconfig found no usable sans-serif font";
    for (const float points : FONT_POINTS) {
      ImFont* font = fonts.at(points);
      ASSERT_NE(font, nullptr) << points;
      EXPECT_FLOAT_EQ(font->FontSize, points * scale) << points << " at scale " << scale;
      for (const ImWchar c : needed) {
        EXPECT_NE(font->FindGlyphNoFallback(c), nullptr)
            << "U+" << std::hex << static_cast<int>(c) << " at " << std::dec << points;
      }
    }
    EXPECT_EQ(fonts.at(13.0f), nullptr);
  }
}

}  // namespace
}  // namespace vesprin::gui
