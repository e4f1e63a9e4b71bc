// The screen's fonts: the system's proportional user-interface font at every
// size the application asks for, in one Dear ImGui font atlas that holds the glyphs of
// the texts actually drawn. Where the system has no such font, the one built
// into the program (DejaVu Sans, cut down to Latin-1, Latin Extended-A and
// the screen's marks) takes its place. Characters the main font lacks come
// from the system's fallback fonts; only a character that no font has is
// drawn as the replacement glyph.
#pragma once
#include <imgui.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vesprin::gui {

// The fonts of one atlas and the glyphs asked of them. Texts announce their
// characters through use_text(); build() then (re)makes the atlas with every
// glyph asked for so far. Font files are read while the atlas is built (and
// the main one once when it is found, to check it), never kept.
class FontSet {
 public:
  // Where the main font comes from: the system's, the program's own, or, should
  // not even that one build, Dear ImGui's bitmap font.
  enum class Source : std::uint8_t { system, built_in, toolkit };

  // Finds the system's font; there is one font for each of `points`, the
  // application's text sizes, rasterised at that size times `scale` pixels.
  // The built-in font stands in when the system offers no usable font.
  // Nothing is built yet.
  FontSet(float scale, std::vector<float> points);
  ~FontSet();
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  // Notes the characters of `text` (UTF-8, read as Dear ImGui reads it) as
  // needed at `points`. Sizes the set was not made with are ignored.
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
  // empty atlas, only when not even Dear ImGui's bitmap font builds.
  bool build(ImFontAtlas& atlas);

  // The font at `points`, one of the sizes the set was made with; nullptr
  // (Dear ImGui's default font) for any other size and before the first
  // build.
  [[nodiscard]] ImFont* at(float points) const;

  // Where the main font of the last build (before the first: the one found)
  // comes from.
  [[nodiscard]] Source main_font() const;
  [[nodiscard]] bool system_font() const { return main_font() == Source::system; }

  // The fonts the last build drew from, main font first (an empty path for
  // the built-in one and Dear ImGui's).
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

  [[nodiscard]] std::optional<std::size_t> size_index(float points) const;
  void want(std::size_t size, char32_t c);
  void resolve_characters();
  bool build_from_faces(ImFontAtlas& atlas, bool with_fallbacks);

  const float scale_;
  const std::vector<float> points_;  // the sizes, in points
  std::unique_ptr<Faces> faces_;
  std::vector<Wanted> wanted_;       // per size
  std::vector<std::uint8_t> owner_;  // per character: the face that draws it
  std::vector<ImFont*> fonts_;       // per size
  bool needs_build_ = true;
};

}  // namespace vesprin::gui
