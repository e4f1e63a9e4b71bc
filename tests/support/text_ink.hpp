// A text's ink as a font draws it, for telling from a screenshot which font
// drew a label: the pixels a font's glyphs cover (at least half), laid out
// as Dear ImGui lays out one line, and how well two such masks agree.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesprin::test {

// Which pixels of a rectangle are ink, rows top to bottom.
struct InkMask {
  int width = 0;
  int height = 0;
  std::vector<bool> ink;

  [[nodiscard]] bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && ink[static_cast<std::size_t>(y) * width + x];
  }
  // The mask cut to the bounds of its ink.
  [[nodiscard]] InkMask cropped() const;
};

// The mask of a `width` x `height` rectangle whose ink `is_ink` tells, cut
// to the bounds of its ink (a label in a screenshot: the pixels that differ
// from the background).
[[nodiscard]] InkMask ink_where(int width, int height, const std::function<bool(int x, int y)>& is_ink);

// `text` (ASCII) at `pixels` in the TrueType font `font_file` (its bytes),
// or in Dear ImGui's bitmap font when `font_file` is empty, rasterised as
// the shell rasterises it, cropped to its ink.
[[nodiscard]] InkMask text_ink(std::string_view text, float pixels, const std::string& font_file);

// Intersection over union of the two masks' ink, aligned at their top left
// corners and then shifted by up to `slack` pixels either way, at the best
// shift: 1 for the same shape, near 0 for unrelated ones.
[[nodiscard]] double ink_agreement(const InkMask& a, const InkMask& b, int slack = 2);

}  // namespace vesprin::test
