// The screen's fonts: the system's proportional font at every text size of
// the screen times the display scale, holding the glyphs the texts ask for,
// with fallback fonts for characters it lacks and the replacement glyph for
// characters that no font has.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "gui/fonts.hpp"

namespace vesprin::gui {
namespace {

// The launcher screen's sizes, as its application hands them to the shell.
const std::vector<float> SCREEN_POINTS{11.0f, 14.0f, 15.0f, 26.0f, 28.0f};

TEST(Fonts, EverySizeTimesTheScaleWithTheGlyphsAskedFor) {
  // Spanish letters and marks, the row separator "·" and the ellipsis "…".
  const std::string spanish = "áéíóúüñÁÉÍÓÚÑ¿¡·…%.";
  for (const float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    ImFontAtlas atlas;
    FontSet fonts(scale, SCREEN_POINTS);
    EXPECT_TRUE(fonts.system_font()) << "no usable sans-serif font";
    for (const float points : SCREEN_POINTS) fonts.use_text(points, spanish);
    EXPECT_TRUE(fonts.needs_build());
    ASSERT_TRUE(fonts.build(atlas));
    EXPECT_FALSE(fonts.needs_build());
    for (const float points : SCREEN_POINTS) {
      ImFont* font = fonts.at(points);
      ASSERT_NE(font, nullptr) << points;
      EXPECT_FLOAT_EQ(font->FontSize, points * scale) << points;
      for (const ImWchar c : {u'á', u'é', u'í', u'ó', u'ú', u'ü', u'ñ', u'Á', u'É', u'Í', u'Ó', u'Ú', u'Ñ', u'¿', u'¡',
                              u'·', u'…', u'%', u'.'}) {
        EXPECT_NE(font->FindGlyphNoFallback(c), nullptr)
            << "U+" << std::hex << static_cast<int>(c) << " at " << std::dec << points;
      }
      // A character no text asked for is not rasterised.
      EXPECT_EQ(font->FindGlyphNoFallback(u'Z'), nullptr);
    }
    EXPECT_EQ(fonts.at(13.0f), nullptr);
  }
}

// The set holds a font for each size it was made with and for no other:
// a text at another size asks for nothing and gets no font.
TEST(Fonts, ExactlyTheSizesHandedOver) {
  struct Case {
    const char* label;
    std::vector<float> points;
  };
  for (const Case& c : {Case{"none", {}}, Case{"one", {12.0f}}, Case{"two", {30.0f, 9.5f}}}) {
    SCOPED_TRACE(c.label);
    ImFontAtlas atlas;
    FontSet fonts(1.5f, c.points);
    ASSERT_TRUE(fonts.build(atlas));
    for (const float points : c.points) {
      fonts.use_text(points, "Ab");
      EXPECT_TRUE(fonts.needs_build()) << points;
    }
    ASSERT_TRUE(fonts.build(atlas));
    EXPECT_EQ(atlas.Fonts.Size, static_cast<int>(c.points.size() == 0 ? 1 : c.points.size()));
    for (const float points : c.points) {
      ImFont* font = fonts.at(points);
      ASSERT_NE(font, nullptr) << points;
      EXPECT_FLOAT_EQ(font->FontSize, points * 1.5f);
      EXPECT_NE(font->FindGlyphNoFallback(u'b'), nullptr) << points;
    }
    for (const float other : {11.0f, 14.0f, 28.0f}) {
      fonts.use_text(other, "Zz");
      EXPECT_EQ(fonts.at(other), nullptr) << other;
    }
    EXPECT_FALSE(fonts.needs_build());
  }
}

// Glyphs are asked for per size: the large sizes hold only their own texts,
// and the atlas for the screen's usual texts is a fraction of one holding
// all of Latin-1 at every size.
TEST(Fonts, TheAtlasHoldsTheTextsOfEachSize) {
  ImFontAtlas atlas;
  FontSet fonts(1.0f, SCREEN_POINTS);
  fonts.use_text(11, "Launcher 0.1.3 VERSIÓN NOVEDADES Comprobando actualizaciones…");
  fonts.use_text(14, "Carga con barra real, pantalla de inicio y selección de nación.");
  fonts.use_text(15, "Alpha 0.01   ·   2026-08-04");
  fonts.use_text(26, "1815");
  fonts.use_text(28, "JUGAR");
  fonts.use_text(13, "ignored: no such size");
  ASSERT_TRUE(fonts.build(atlas));
  EXPECT_NE(fonts.at(26)->FindGlyphNoFallback(u'8'), nullptr);
  EXPECT_EQ(fonts.at(26)->FindGlyphNoFallback(u'J'), nullptr);
  EXPECT_NE(fonts.at(28)->FindGlyphNoFallback(u'J'), nullptr);
  EXPECT_EQ(fonts.at(28)->FindGlyphNoFallback(u'1'), nullptr);
  EXPECT_EQ(fonts.at(11)->FindGlyphNoFallback(u'x'), nullptr);
  const int texts_area = atlas.TexWidth * atlas.TexHeight;

  ImFontAtlas latin1_atlas;
  FontSet latin1(1.0f, SCREEN_POINTS);
  std::string all;
  for (char32_t c = 0x20; c <= 0xFF; ++c)
    all += c < 0x80 ? std::string(1, static_cast<char>(c))
                    : std::string{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  for (const float points : SCREEN_POINTS) latin1.use_text(points, all + "…");
  ASSERT_TRUE(latin1.build(latin1_atlas));
  EXPECT_LE(texts_area * 4, latin1_atlas.TexWidth * latin1_atlas.TexHeight)
      << atlas.TexWidth << " x " << atlas.TexHeight << " against " << latin1_atlas.TexWidth << " x "
      << latin1_atlas.TexHeight;
}

// U+2329 is missing from the main font of the test systems (DejaVu Sans on
// Linux, its copy as Segoe UI under Wine) and held by a fallback font (Nimbus
// Sans through fontconfig; the Wine prefix's "Segoe UI Symbol"). U+0378 is
// unassigned: no font has it.
TEST(Fonts, FallbackFontsDrawWhatTheMainFontLacksAndNothingElse) {
  ImFontAtlas atlas;
  FontSet fonts(1.0f, SCREEN_POINTS);
  fonts.use_text(14, "A\u2329B\u0378");
  ASSERT_TRUE(fonts.build(atlas));
  ImFont* font = fonts.at(14);
  EXPECT_NE(font->FindGlyphNoFallback(u'A'), nullptr);
  EXPECT_NE(font->FindGlyphNoFallback(0x2329), nullptr) << "no fallback font drew U+2329";
  EXPECT_EQ(font->FindGlyphNoFallback(0x0378), nullptr);
  // It is drawn as the replacement glyph, which only this size needed.
  EXPECT_EQ(font->FallbackChar, 0xFFFD);
  EXPECT_EQ(fonts.at(11)->FindGlyphNoFallback(0xFFFD), nullptr);
  ASSERT_GE(fonts.font_files().size(), 2u);
  EXPECT_NE(fonts.font_files()[1], fonts.font_files()[0]);

  // Asking again for what no font has needs no new atlas; at another size
  // it needs the replacement glyph there.
  fonts.use_text(14, "\u0378");
  EXPECT_FALSE(fonts.needs_build());
  fonts.use_text(11, "\u0378");
  EXPECT_TRUE(fonts.needs_build());
  ASSERT_TRUE(fonts.build(atlas));
  EXPECT_EQ(fonts.at(11)->FallbackChar, 0xFFFD);
  // A character of the fallback font at another size needs a new atlas.
  fonts.use_text(11, "\u2329");
  EXPECT_TRUE(fonts.needs_build());
  ASSERT_TRUE(fonts.build(atlas));
  EXPECT_NE(fonts.at(11)->FindGlyphNoFallback(0x2329), nullptr);
  EXPECT_NE(fonts.at(14)->FindGlyphNoFallback(0x2329), nullptr);
}

// Texts read as Dear ImGui draws them: a broken sequence is the replacement
// character, control characters need no glyph.
TEST(Fonts, TextsAreReadAsDearImGuiDrawsThem) {
  ImFontAtlas atlas;
  FontSet fonts(1.0f, SCREEN_POINTS);
  ASSERT_TRUE(fonts.build(atlas));
  fonts.use_text(11, "\n\t\r");
  EXPECT_FALSE(fonts.needs_build());
  fonts.use_text(11, "\xff");  // U+FFFD
  EXPECT_TRUE(fonts.needs_build());
  ASSERT_TRUE(fonts.build(atlas));
  EXPECT_NE(fonts.at(11)->FindGlyphNoFallback(0xFFFD), nullptr);
  fonts.use_text(11, std::string("\xc3\xa9", 1));  // cut short: U+FFFD again
  EXPECT_FALSE(fonts.needs_build());
  fonts.use_text(11, "\xc3\xa9");
  EXPECT_TRUE(fonts.needs_build());
}

}  // namespace
}  // namespace vesprin::gui
