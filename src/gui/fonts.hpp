// The screen's fonts: the system's proportional user-interface font,
// rasterised into a Dear ImGui font atlas at every size the screen uses.
#pragma once
#include <imgui.h>

#include <array>
#include <cstddef>
#include <string>

namespace vesprin::gui {

// Every text size of the screen, in points.
inline constexpr std::array<float, 5> FONT_POINTS{11.0f, 14.0f, 15.0f, 26.0f, 28.0f};

// The fonts added to one atlas. Holds the font file's bytes, which the
// atlas reads until it has been built: keep this object at least that long.
class FontSet {
 public:
  // Adds the fonts to `atlas` at FONT_POINTS times `scale` pixels, with the
  // glyphs of Spanish texts, "…" and "·". Dear ImGui's built-in font stands
  // in, at the same sizes, when the system offers no usable font.
  FontSet(ImFontAtlas& atlas, float scale);

  // The font at `points`, or nullptr (Dear ImGui's default font) for a size
  // not in FONT_POINTS.
  [[nodiscard]] ImFont* at(float points) const;

  // Whether the system's font was found; false means the built-in one.
  [[nodiscard]] bool system_font() const { return system_font_; }

  // Lets go of the font file once the atlas has been built.
  void release_file_data() { std::string().swap(file_data_); }

 private:
  std::array<ImFont*, FONT_POINTS.size()> fonts_{};
  std::string file_data_;
  bool system_font_ = false;
};

}  // namespace vesprin::gui
