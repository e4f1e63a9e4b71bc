#include "platform/system_font.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <string_view>

namespace vesprin::platform {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

// Dear ImGui's rasteriser reads TrueType and CFF-flavoured OpenType only; a
// bitmap or Type 1 face further down the list must not be taken.
bool is_scalable_outline_font(FcPattern* font) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  const std::string_view name(reinterpret_cast<const char*>(format));
  int index = 0;
  if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index != 0) return false;
  return name == "TrueType" || name == "CFF";
}

std::optional<std::filesystem::path> font_file(FcPattern* font) {
  FcChar8* file = nullptr;
  if (font == nullptr || !is_scalable_outline_font(font) ||
      FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) {
    return std::nullopt;
  }
  return std::filesystem::path(reinterpret_cast<const char*>(file));
}

}  // namespace

std::optional<std::filesystem::path> ui_font_file() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return std::nullopt;
  std::optional<std::filesystem::path> found;
  {
    std::unique_ptr<FcPattern, PatternDeleter> pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")));
    if (pattern) {
      FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
      FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
      FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
      FcDefaultSubstitute(pattern.get());
      FcResult result = FcResultNoMatch;
      // The best match nearly always serves; the sorted list is the slower
      // way round for systems whose first choice is a bitmap face.
      std::unique_ptr<FcPattern, PatternDeleter> best(FcFontMatch(config, pattern.get(), &result));
      found = font_file(best.get());
      if (!found) {
        std::unique_ptr<FcFontSet, FontSetDeleter> fonts(FcFontSort(config, pattern.get(), FcFalse, nullptr, &result));
        for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
          std::unique_ptr<FcPattern, PatternDeleter> font(FcFontRenderPrepare(config, pattern.get(), fonts->fonts[i]));
          found = font_file(font.get());
        }
      }
    }
  }
  FcConfigDestroy(config);
  return found;
}

}  // namespace vesprin::platform
