// The system's fonts for the GUI shell to rasterise: the proportional
// user-interface font (fontconfig's "sans-serif" on Linux, Segoe UI from the
// system fonts folder on Windows), and the fonts that hold the characters it
// lacks (fontconfig's choices on Linux; Segoe UI Symbol and the system's CJK
// font on Windows).
#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace vesprin::platform {

// A TrueType or OpenType font file (the first face of the file is the one
// meant), or nothing when the system offers none.
[[nodiscard]] std::optional<std::filesystem::path> ui_font_file();

// One face of a font file: collections (.ttc) hold several, counted from 0.
struct FontFace {
  std::filesystem::path file;
  int index = 0;
  friend bool operator==(const FontFace&, const FontFace&) = default;
};

// Fonts that may draw some of `characters` (Unicode code points) that the
// user-interface font lacks, best first, each face once. Only a hint: the
// caller checks which characters each face really holds. Empty when the
// system knows none.
[[nodiscard]] std::vector<FontFace> fallback_fonts(std::span<const char32_t> characters);

}  // namespace vesprin::platform
