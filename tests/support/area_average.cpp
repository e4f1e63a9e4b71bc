/*
 * Shrinks an image by exact area averaging and measures how far another reduction is from that
 * result. Each output pixel is the mean of the source area it covers, with partly covered source
 * pixels counted by their share. Colours are weighted by alpha, so averages are premultiplied
 * while images are not.
 */
#include "support/area_average.hpp"

#include <algorithm>
#include <cmath>

namespace vesprin::test {
namespace {

// How much of the unit cell [i, i + 1) lies in [from, to).
double overlap(double from, double to, std::uint32_t i) {
  // For [0.5, 2), cell 0 gives 0.5 and cell 1 gives 1; a cell outside gives a negative difference,
  // raised to 0.
  return std::max(0.0, std::min(to, i + 1.0) - std::max(from, static_cast<double>(i)));
}

}  // namespace

std::vector<AveragedPixel> area_average(const gui::RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  return area_average(image, width, height, width, height);
}

double mean_error(const gui::RgbaImage& reduced, const std::vector<AveragedPixel>& reference) {
  double error = 0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const std::uint8_t* got = &reduced.pixels[i * 4];
    const AveragedPixel& want = reference[i];
    const double alpha = got[3] / 255.0;
    // Multiplying by alpha matches the premultiplied reference, so the colour of a fully
    // transparent pixel does not count.
    error += std::abs(got[0] * alpha - want.r) + std::abs(got[1] * alpha - want.g) + std::abs(got[2] * alpha - want.b) +
             std::abs(got[3] - want.a);
  }
  return reference.empty() ? 0 : error / (static_cast<double>(reference.size()) * 4);
}

std::vector<AveragedPixel> area_average(const gui::RgbaImage& image, std::uint32_t width, std::uint32_t height,
                                        double drawn_width, double drawn_height) {
  std::vector<AveragedPixel> result(static_cast<std::size_t>(width) * height);
  // Source pixels per drawn pixel: 5 columns drawn 2 wide give 2.5, so output column 0 takes
  // columns 0, 1 and half of 2.
  const double sx = image.width / drawn_width;
  const double sy = image.height / drawn_height;
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto rows_end = std::min<std::uint32_t>(image.height, static_cast<std::uint32_t>(std::ceil((y + 1) * sy)));
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto columns_end =
          std::min<std::uint32_t>(image.width, static_cast<std::uint32_t>(std::ceil((x + 1) * sx)));
      AveragedPixel sum;
      double area = 0;
      for (auto j = static_cast<std::uint32_t>(y * sy); j < rows_end; ++j) {
        const double wy = overlap(y * sy, (y + 1) * sy, j);
        for (auto i = static_cast<std::uint32_t>(x * sx); i < columns_end; ++i) {
          const double weight = wy * overlap(x * sx, (x + 1) * sx, i);
          const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(j) * image.width + i) * 4];
          const double alpha = p[3] / 255.0;
          sum.r += weight * p[0] * alpha;
          sum.g += weight * p[1] * alpha;
          sum.b += weight * p[2] * alpha;
          sum.a += weight * p[3];
          area += weight;
        }
      }
      // Output pixels beyond the drawn size cover no source and get the default value instead of a
      // division by zero.
      result[static_cast<std::size_t>(y) * width + x] =
          area > 0 ? AveragedPixel{sum.r / area, sum.g / area, sum.b / area, sum.a / area} : AveragedPixel{};
    }
  }
  return result;
}

}  // namespace vesprin::test
