// The title picture's size: the width the header draws it at, in points, and
// the size in pixels it is reduced to at a display scale. The one place
// both are defined: the header draws by them, the start-up reduces the
// picture by them, and so does the build (tools/title_pictures), which
// makes the reductions for the common display scales ahead of time. Only the
// standard library here, so that the build's own program can use it.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace vesprin::app {

// The header's title picture is this wide; its height keeps the picture's
// proportions.
inline constexpr float TITLE_POINTS = 300.0f;

// The display scales whose reductions of the title picture are made when
// the program is built (100 %, 125 %, 150 % and 200 %); any other scale has
// its reduction made at start-up.
inline constexpr std::array<float, 4> PREMADE_TITLE_SCALES{1.0f, 1.25f, 1.5f, 2.0f};

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The size a picture of `picture` pixels is reduced to for display `scale`:
// TITLE_POINTS times `scale` pixels wide, rounded, and its height in
// proportion (at least 1). Never enlarged: at scales that ask for as many
// pixels as the picture has, or more, its own size.
[[nodiscard]] inline PixelSize title_pixel_size(PixelSize picture, float scale) {
  const long width = std::lround(TITLE_POINTS * scale);
  if (width <= 0 || static_cast<unsigned long>(width) >= picture.width) return picture;
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(
      std::max(1.0, std::round(static_cast<double>(picture.height) * w / static_cast<double>(picture.width))));
  return {w, h};
}

}  // namespace vesprin::app
