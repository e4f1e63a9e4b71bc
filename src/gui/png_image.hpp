// PNG decoding of the embedded pictures into 8-bit straight-alpha RGBA.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace vesprin {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
};

[[nodiscard]] Expected<RgbaImage> decode_png(std::span<const unsigned char> png);

}  // namespace vesprin
