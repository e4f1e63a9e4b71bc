// PNG decoding of the embedded pictures into 8-bit straight-alpha RGBA, and
// their reduction to the size in pixels they are drawn at.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace vesprin::gui {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
};

[[nodiscard]] Expected<RgbaImage> decode_png(std::span<const unsigned char> png);

// `image` reduced to `width` x `height` pixels by area averaging: each new
// pixel is the mean of the area of the picture it covers, its colour
// weighted by alpha, so that transparent pixels (whatever colour they hold)
// neither darken nor tint the edges of what is drawn. Sizes of 0, or larger
// than the picture's, are refused: the GPU's linear filter serves for those.
[[nodiscard]] Expected<RgbaImage> reduce_image(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace vesprin::gui
