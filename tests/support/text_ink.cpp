/*
 * Turns a predicate's answers, or text rasterised through Dear ImGui's font atlas, into masks of
 * ink pixels and scores how far two masks overlap. Both builders fill a full-size mask and end in
 * cropped(), so the padding around a label does not affect how ink_agreement() lines masks up.
 */
#include "support/text_ink.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace vesprin::test {

InkMask InkMask::cropped() const {
  // The bounds start inverted: a mask without ink leaves right at -1, below left, and comes back
  // as 0 x 0. Ink in columns 3 to 7 gives a width of 7 - 3 + 1 = 5.
  int left = width, top = height, right = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!at(x, y)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  InkMask out;
  if (right < left) return out;
  out.width = right - left + 1;
  out.height = bottom - top + 1;
  out.ink.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) out.ink[static_cast<std::size_t>(y) * out.width + x] = at(left + x, top + y);
  }
  return out;
}

InkMask ink_where(int width, int height, const std::function<bool(int x, int y)>& is_ink) {
  InkMask mask;
  mask.width = width;
  mask.height = height;
  mask.ink.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) mask.ink[static_cast<std::size_t>(y) * width + x] = is_ink(x, y);
  }
  return mask.cropped();
}

InkMask text_ink(std::string_view text, float pixels, const std::string& font_file) {
  ImFontAtlas atlas;
  ImFontConfig config;
  config.SizePixels = pixels;
  config.OversampleH = pixels >= 20 ? 1 : 2;  // as the shell rasterises its sizes
  ImFont* font = nullptr;
  if (font_file.empty()) {
    font = atlas.AddFontDefault(&config);
  } else {
    // The bytes belong to the caller's string; otherwise the atlas would free them itself.
    config.FontDataOwnedByAtlas = false;
    font = atlas.AddFontFromMemoryTTF(const_cast<char*>(font_file.data()), static_cast<int>(font_file.size()), pixels,
                                      &config);
  }
  unsigned char* alpha = nullptr;
  int atlas_width = 0;
  int atlas_height = 0;
  // Builds the atlas, which has to happen before glyphs are looked up. The atlas owns the memory
  // alpha points to.
  atlas.GetTexDataAsAlpha8(&alpha, &atlas_width, &atlas_height);

  InkMask mask;
  mask.height = static_cast<int>(std::ceil(pixels * 2));
  float pen = 0;
  for (const char c : text) pen += font->FindGlyph(static_cast<ImWchar>(c))->AdvanceX;
  mask.width = static_cast<int>(std::ceil(pen)) + static_cast<int>(pixels);
  mask.ink.assign(static_cast<std::size_t>(mask.width) * mask.height, false);
  pen = 0;
  for (const char c : text) {
    const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(c));
    const float x0 = pen + glyph->X0, x1 = pen + glyph->X1, y0 = glyph->Y0, y1 = glyph->Y1;
    // The glyph's box is widened to whole pixels. A box from x0 = 2.25 to x1 = 9.5 visits columns
    // 2 to 9, and column 2 samples (2.5 - 2.25) / 7.25, about 3%, of the way across.
    for (int y = static_cast<int>(std::floor(y0)); y < static_cast<int>(std::ceil(y1)); ++y) {
      for (int x = static_cast<int>(std::floor(x0)); x < static_cast<int>(std::ceil(x1)); ++x) {
        // The texel under the pixel's centre.
        const float u = glyph->U0 + (x + 0.5f - x0) / (x1 - x0) * (glyph->U1 - glyph->U0);
        const float v = glyph->V0 + (y + 0.5f - y0) / (y1 - y0) * (glyph->V1 - glyph->V0);
        const int tx = std::clamp(static_cast<int>(u * atlas_width), 0, atlas_width - 1);
        const int ty = std::clamp(static_cast<int>(v * atlas_height), 0, atlas_height - 1);
        if (alpha[ty * atlas_width + tx] >= 128 && x >= 0 && y >= 0 && x < mask.width && y < mask.height) {
          mask.ink[static_cast<std::size_t>(y) * mask.width + x] = true;
        }
      }
    }
    pen += glyph->AdvanceX;
  }
  return mask.cropped();
}

// Tries each shift of b, 25 of them for a slack of 2. With 80 pixels inked in both masks and 100
// in either, a shift scores 0.8. Two masks without ink score 0, not 1.
double ink_agreement(const InkMask& a, const InkMask& b, int slack) {
  double best = 0;
  for (int dy = -slack; dy <= slack; ++dy) {
    for (int dx = -slack; dx <= slack; ++dx) {
      long both = 0;
      long either = 0;
      // Shifted left or up, b has ink at negative coordinates, so the scan starts at -slack; at()
      // answers false outside a mask.
      const int width = std::max(a.width, b.width + dx) + slack;
      const int height = std::max(a.height, b.height + dy) + slack;
      for (int y = -slack; y < height; ++y) {
        for (int x = -slack; x < width; ++x) {
          const bool in_a = a.at(x, y);
          const bool in_b = b.at(x - dx, y - dy);
          both += in_a && in_b;
          either += in_a || in_b;
        }
      }
      if (either > 0) best = std::max(best, static_cast<double>(both) / static_cast<double>(either));
    }
  }
  return best;
}

}  // namespace vesprin::test
