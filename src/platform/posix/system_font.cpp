#include "platform/system_font.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace vesprin::platform {
namespace {

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;

// Dear ImGui's rasteriser reads TrueType and CFF-flavoured OpenType outlines
// only: bitmap, Type 1 and colour (emoji) faces must not be taken, nor a
// named instance of a variable font (the face itself serves).
std::optional<FontFace> outline_face(FcPattern* font) {
  FcChar8* format = nullptr;
  FcChar8* file = nullptr;
  if (font == nullptr || FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
      FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) {
    return std::nullopt;
  }
  const std::string_view name(reinterpret_cast<const char*>(format));
  if (name != "TrueType" && name != "CFF") return std::nullopt;
  FcBool colour = FcFalse;
  if (FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour == FcTrue) return std::nullopt;
  int index = 0;
  FcPatternGetInteger(font, FC_INDEX, 0, &index);
  if (index < 0 || (index >> 16) != 0) return std::nullopt;
  return FontFace{std::filesystem::path(reinterpret_cast<const char*>(file)), index};
}

// "sans-serif" in the regular upright style, as the system configures it.
Pattern sans_serif(FcConfig* config) {
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")));
  if (!pattern) return pattern;
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

}  // namespace

std::optional<std::filesystem::path> ui_font_file() {
  const Config config(FcInitLoadConfigAndFonts());
  if (!config) return std::nullopt;
  const Pattern pattern = sans_serif(config.get());
  if (!pattern) return std::nullopt;
  // The first face of a file only: the shell reads no collections for its
  // main font.
  const auto first_face = [](FcPattern* font) -> std::optional<std::filesystem::path> {
    const auto face = outline_face(font);
    if (!face || face->index != 0) return std::nullopt;
    return face->file;
  };
  FcResult result = FcResultNoMatch;
  // The best match nearly always serves; the sorted list is the slower way
  // round for systems whose first choice is a bitmap face.
  const Pattern best(FcFontMatch(config.get(), pattern.get(), &result));
  if (auto found = first_face(best.get())) return found;
  const FontSet fonts(FcFontSort(config.get(), pattern.get(), FcFalse, nullptr, &result));
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    const Pattern font(FcFontRenderPrepare(config.get(), pattern.get(), fonts->fonts[i]));
    if (auto found = first_face(font.get())) return found;
  }
  return std::nullopt;
}

std::vector<FontFace> fallback_fonts(std::span<const char32_t> characters) {
  std::vector<FontFace> faces;
  if (characters.empty()) return faces;
  const Config config(FcInitLoadConfigAndFonts());
  if (!config) return faces;
  const Pattern pattern = sans_serif(config.get());
  if (!pattern) return faces;
  // The fonts in the order fontconfig would fall back through them for
  // sans-serif text, each adding characters the ones before it lack; for
  // every character, the first of them that has it.
  FcResult result = FcResultNoMatch;
  const FontSet fonts(FcFontSort(config.get(), pattern.get(), FcTrue, nullptr, &result));
  std::vector<char32_t> left(characters.begin(), characters.end());
  for (int i = 0; fonts && i < fonts->nfont && !left.empty(); ++i) {
    FcCharSet* charset = nullptr;
    const auto face = outline_face(fonts->fonts[i]);
    if (!face || FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch) continue;
    const auto covered = std::partition(left.begin(), left.end(), [&](char32_t c) {
      return FcCharSetHasChar(charset, static_cast<FcChar32>(c)) == FcFalse;
    });
    if (covered == left.end()) continue;
    left.erase(covered, left.end());
    if (std::find(faces.begin(), faces.end(), *face) == faces.end()) faces.push_back(*face);
  }
  return faces;
}

}  // namespace vesprin::platform
