// The screen's fonts: the system's proportional user-interface font at every
// size the screen uses, in one Dear ImGui font atlas that holds the glyphs of
// the texts actually drawn. Characters the main font lacks come from the
// system's fallback fonts; only a character that no font has is drawn as
// the replacement glyph.
#pragma once
#include <imgui.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace vesprin::gui {

// Every text size of the screen, in points.
inline constexpr std::array<float, 5> FONT_POINTS{11.0f, 14.0f, 15.0f, 26.0f, 28.0f};

// The fonts of one atlas and the glyphs asked of them. Texts announce their
// characters through use_text(); build() then (re)makes the atlas with every
// glyph asked for so far. Font files are read while the atlas is built (and
// the main one once when it is found, to check it), never kept.
class FontSet {
 public:
  // Finds the system's font; the fonts are rasterised at FONT_POINTS times
  // `scale` pixels. Dear ImGui's built-in font stands in when the system
  // offers no usable font. Nothing is built yet.
  explicit FontSet(float scale);
  ~FontSet();
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  // Notes the characters of `text` (UTF-8, read as Dear ImGui reads it) as
  // needed at `points`. Sizes not in FONT_POINTS are ignored.
  void use_text(float points, std::string_view text);

  // Whether a text asked for a glyph that the atlas lacks and that a font
  // may have: the atlas should be built again before the frame is shown.
  [[nodiscard]] bool needs_build() const { return needs_build_; }

  // Makes `atlas` anew with every glyph asked for so far and "?", looking
  // for fallback fonts for characters the main font lacks; a size with a
  // character that no font has gets the replacement glyph U+FFFD too, which
  // Dear ImGui then draws for it. The atlas is built (its pixels ready for upload) and
  // keeps no reference to the font files. Not while a frame is being built:
  // the fonts of the last build are deleted. Returns false, leaving an
  // empty atlas, only when not even Dear ImGui's built-in font builds.
  bool build(ImFontAtlas& atlas);

  // The font at `points`, or nullptr (Dear ImGui's default font) for a size
  // not in FONT_POINTS or before the first build.
  [[nodiscard]] ImFont* at(float points) const;

  // Whether the system's font was found; false means the built-in one.
  [[nodiscard]] bool system_font() const;

  // The fonts the last build drew from, main font first (an empty path for
  // the built-in one).
  [[nodiscard]] std::vector<std::filesystem::path> font_files() const;

 private:
  // Which face draws a character: an index into the faces, or one of these.
  static constexpr std::uint8_t UNRESOLVED = 0xFF;
  static constexpr std::uint8_t NO_FONT = 0xFE;
  static constexpr std::size_t CODE_POINTS = 0x10000;  // Dear ImGui's ImWchar is 16 bits wide

  struct Faces;

  // The characters asked for at one size, as a set and in the order asked.
  struct Wanted {
    std::bitset<CODE_POINTS> set;
    std::vector<char32_t> list;
  };

  void want(std::size_t size, char32_t c);
  void resolve_characters();
  bool build_from_faces(ImFontAtlas& atlas, bool with_fallbacks);

  const float scale_;
  std::unique_ptr<Faces> faces_;
  std::array<Wanted, FONT_POINTS.size()> wanted_;  // per size in FONT_POINTS
  std::vector<std::uint8_t> owner_;                // per character: the face that draws it
  std::array<ImFont*, FONT_POINTS.size()> fonts_{};
  bool needs_build_ = true;
};

}  // namespace vesprin::gui
