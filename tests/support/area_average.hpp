// The reference a reduced picture is measured against: the picture reduced
// by exact area averaging in double precision, colour weighted by alpha.
#pragma once
#include <cstdint>
#include <vector>

#include "gui/png_image.hpp"

namespace vesprin::test {

// One reduced pixel: colour premultiplied by alpha, all on the 0-255 scale.
struct AveragedPixel {
  double r = 0, g = 0, b = 0, a = 0;
};

// `image` reduced to width x height (rows top to bottom): each pixel is the
// mean of the area of the picture it covers, fractions of pixels counted by
// the part they cover.
[[nodiscard]] std::vector<AveragedPixel> area_average(const gui::RgbaImage& image, std::uint32_t width,
                                                      std::uint32_t height);

// How far `reduced` lies from `reference` (the same size): the mean
// difference per channel over every pixel, colour compared premultiplied by
// alpha, on the 0-255 scale.
[[nodiscard]] double mean_error(const gui::RgbaImage& reduced, const std::vector<AveragedPixel>& reference);

// The first `columns` x `rows` screen pixels of `image` drawn over
// `drawn_width` x `drawn_height` pixels (fractions allowed): what each of
// those pixels would show, ideally, as the mean of the area of the picture
// under it.
[[nodiscard]] std::vector<AveragedPixel> area_average(const gui::RgbaImage& image, std::uint32_t columns,
                                                      std::uint32_t rows, double drawn_width, double drawn_height);

}  // namespace vesprin::test
