#include "gui/fonts.hpp"

#include <cstdint>
#include <limits>

#include "base/file.hpp"
#include "platform/system_font.hpp"

namespace vesprin::gui {
namespace {

// Basic Latin and Latin-1 (every Spanish letter, "¿", "¡" and "·"), and "…".
constexpr ImWchar GLYPH_RANGES[] = {0x0020, 0x00FF, 0x2026, 0x2026, 0};

// From this size on, text is rasterised without horizontal oversampling.
constexpr float LARGE_TEXT_POINTS = 20.0f;

// Dear ImGui asserts on a file its rasteriser cannot read, so only the
// signatures of TrueType, OpenType-CFF and collection files are let through.
bool looks_like_outline_font(const std::string& data) {
  if (data.size() < 12 || data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  const auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(data[i])}; };
  const std::uint32_t tag = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
  return tag == 0x00010000u || tag == 0x74727565u /* true */ || tag == 0x4F54544Fu /* OTTO */ ||
         tag == 0x74746366u /* ttcf */;
}

}  // namespace

FontSet::FontSet(ImFontAtlas& atlas, float scale) {
  if (const auto path = platform::ui_font_file()) {
    if (auto data = read_file(*path)) file_data_ = std::move(*data);
    system_font_ = looks_like_outline_font(file_data_);
  }
  for (std::size_t i = 0; i < FONT_POINTS.size(); ++i) {
    ImFontConfig config;
    config.SizePixels = FONT_POINTS[i] * scale;
    if (system_font_) {
      config.FontDataOwnedByAtlas = false;
      // Small text needs the finer horizontal steps of oversampling to sit
      // well at fractional positions; the large sizes do not, and taking
      // them at 1 roughly halves the atlas and saves time rasterising it.
      config.OversampleH = FONT_POINTS[i] >= LARGE_TEXT_POINTS ? 1 : 2;
      fonts_[i] = atlas.AddFontFromMemoryTTF(file_data_.data(), static_cast<int>(file_data_.size()), config.SizePixels,
                                             &config, GLYPH_RANGES);
    } else {
      fonts_[i] = atlas.AddFontDefault(&config);
    }
  }
  if (!system_font_) file_data_.clear();
}

ImFont* FontSet::at(float points) const {
  for (std::size_t i = 0; i < FONT_POINTS.size(); ++i) {
    if (FONT_POINTS[i] == points) return fonts_[i];
  }
  return nullptr;
}

}  // namespace vesprin::gui
