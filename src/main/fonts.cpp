#include "main/fonts.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>

#include "platform/system_font.hpp"

namespace vesprin::gui {
namespace {

// Basic Latin and Latin-1 (every Spanish letter, "¿", "¡" and "·"), and "…".
constexpr ImWchar GLYPH_RANGES[] = {0x0020, 0x00FF, 0x2026, 0x2026, 0};

std::vector<unsigned char> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Dear ImGui asserts on a file its rasteriser cannot read, so only the
// signatures of TrueType, OpenType-CFF and collection files are let through.
bool looks_like_outline_font(const std::vector<unsigned char>& data) {
  if (data.size() < 12) return false;
  const std::uint32_t tag = (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                            (std::uint32_t{data[2]} << 8) | std::uint32_t{data[3]};
  return tag == 0x00010000u || tag == 0x74727565u /* true */ || tag == 0x4F54544Fu /* OTTO */ ||
         tag == 0x74746366u /* ttcf */;
}

}  // namespace

FontSet::FontSet(ImFontAtlas& atlas, float scale) {
  if (const auto path = platform::ui_font_file()) {
    file_data_ = read_file(*path);
    system_font_ = looks_like_outline_font(file_data_);
  }
  for (std::size_t i = 0; i < FONT_POINTS.size(); ++i) {
    ImFontConfig config;
    config.SizePixels = FONT_POINTS[i] * scale;
    if (system_font_) {
      config.FontDataOwnedByAtlas = false;
      config.OversampleH = 2;
      fonts_[i] = atlas.AddFontFromMemoryTTF(file_data_.data(), static_cast<int>(file_data_.size()),
                                             config.SizePixels, &config, GLYPH_RANGES);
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
