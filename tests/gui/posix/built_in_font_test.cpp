// The font built into the program, on a system whose fontconfig knows no
// font at all (a configuration without font folders): it draws the
// screen's texts, Latin-1 and Latin Extended-A with glyphs of its own,
// shaped as a proportional outline font and not as Dear ImGui's bitmap font,
// and the replacement glyph for what it lacks.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/imgui_compat.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vesprin::gui {
namespace {

const std::vector<float> SCREEN_POINTS{11.0f, 14.0f, 15.0f, 26.0f, 28.0f};

// FONTCONFIG_FILE names a configuration with no font folder while the
// object lives: fontconfig then finds no font.
class NoSystemFonts {
 public:
  NoSystemFonts() {
    if (const char* old = getenv("FONTCONFIG_FILE")) previous_ = old;
    const auto file = dir_.path() / "fonts.conf";
    test::write_file(file, "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + (dir_.path() / "cache").string() +
                               "</cachedir></fontconfig>\n");
    setenv("FONTCONFIG_FILE", file.c_str(), 1);
  }
  ~NoSystemFonts() {
    if (previous_) {
      setenv("FONTCONFIG_FILE", previous_->c_str(), 1);
    } else {
      unsetenv("FONTCONFIG_FILE");
    }
  }
  NoSystemFonts(const NoSystemFonts&) = delete;
  NoSystemFonts& operator=(const NoSystemFonts&) = delete;

 private:
  test::TempDir dir_{"vesprin-no-fonts-"};
  std::optional<std::string> previous_;
};

std::string latin_text() {
  std::string text;
  for (char32_t c = 0x20; c < 0x7F; ++c) text += utf8::encode(c);
  for (char32_t c = 0xA0; c <= 0x17F; ++c) text += utf8::encode(c);
  return text + "…–—‘’“”€";
}

TEST(BuiltInFont, DrawsTheScreensTextsWhereTheSystemHasNoFont) {
  const NoSystemFonts no_fonts;
  for (const float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    ImFontAtlas atlas;
    FontSet fonts(scale, SCREEN_POINTS);
    EXPECT_EQ(fonts.main_font(), FontSet::Source::built_in);
    EXPECT_FALSE(fonts.system_font());
    for (const float points : SCREEN_POINTS) fonts.use_text(points, latin_text());
    fonts.use_text(14, "Ж");  // beyond the built-in font, and no other font is there
    ASSERT_TRUE(fonts.build(atlas));
    EXPECT_EQ(fonts.main_font(), FontSet::Source::built_in);
    EXPECT_EQ(fonts.font_files(), std::vector<std::filesystem::path>{std::filesystem::path()});
    for (const float points : SCREEN_POINTS) {
      ImFont* font = fonts.at(points);
      ASSERT_NE(font, nullptr);
      EXPECT_FLOAT_EQ(font->FontSize, points * scale);
      std::string missing;
      const std::string text = latin_text();
      for (std::size_t i = 0; i < text.size();) {
        const auto [c, bytes] = imgui_compat::read_character(std::string_view(text).substr(i));
        i += bytes;
        if (font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) missing += utf8::encode(c);
      }
      EXPECT_EQ(missing, "") << "at " << points;
    }
    // What no font has is drawn as the replacement glyph, the built-in
    // font's own.
    EXPECT_EQ(fonts.at(14)->FindGlyphNoFallback(u'Ж'), nullptr);
    EXPECT_EQ(fonts.at(14)->FallbackChar, 0xFFFD);
    EXPECT_NE(fonts.at(14)->FindGlyphNoFallback(0xFFFD), nullptr);
  }
}

// The glyphs' shapes against Dear ImGui's bitmap font at the same size: a
// proportional font gives "i" a fraction of the room of "m" and draws "·"
// as a small dot, where the bitmap font gives every character one cell.
TEST(BuiltInFont, GlyphsAreShapedUnlikeTheBitmapFont) {
  const NoSystemFonts no_fonts;
  ImFontAtlas atlas;
  FontSet fonts(1.0f, {28.0f});
  fonts.use_text(28, "im·JUGAR");
  ASSERT_TRUE(fonts.build(atlas));
  ImFont* built_in = fonts.at(28);
  ASSERT_NE(built_in, nullptr);

  ImFontAtlas bitmap_atlas;
  ImFontConfig config;
  config.SizePixels = 28;
  ImFont* bitmap = bitmap_atlas.AddFontDefault(&config);
  ASSERT_TRUE(bitmap_atlas.Build());

  const auto advance = [](ImFont* font, ImWchar c) { return font->FindGlyphNoFallback(c)->AdvanceX; };
  EXPECT_FLOAT_EQ(advance(bitmap, 'i'), advance(bitmap, 'm'));
  EXPECT_LT(advance(built_in, 'i') * 2, advance(built_in, 'm'));
  // The dot: in the bitmap font as wide as the character cell's stroke
  // grid allows and square; in the built-in one a round dot a few pixels
  // across, centred in a narrower advance.
  const ImFontGlyph* dot = built_in->FindGlyphNoFallback(u'·');
  ASSERT_NE(dot, nullptr);
  EXPECT_LT(dot->X1 - dot->X0, 6.0f);
  EXPECT_LT(dot->AdvanceX, advance(bitmap, u'·'));
  // In "JUGAR" too, each letter takes its own room.
  EXPECT_FLOAT_EQ(advance(bitmap, 'J'), advance(bitmap, 'G'));
  EXPECT_LT(advance(built_in, 'J') * 1.5f, advance(built_in, 'G'));
}

TEST(BuiltInFont, TheSystemsFontKeepsItsPrecedence) {
  ImFontAtlas atlas;
  FontSet fonts(1.0f, SCREEN_POINTS);
  fonts.use_text(14, "Áé…");
  ASSERT_TRUE(fonts.build(atlas));
  EXPECT_EQ(fonts.main_font(), FontSet::Source::system);
  ASSERT_FALSE(fonts.font_files().empty());
  EXPECT_FALSE(fonts.font_files()[0].empty());
}

}  // namespace
}  // namespace vesprin::gui
