/*
 * Unpacks PNG bytes into tightly packed rows of four bytes per pixel with stb_image, and shrinks
 * such pictures with stb_image_resize. Both libraries take sizes as int, so each function checks
 * its input's range before converting. Refused input and library failures come back as error
 * values, without a partial picture.
 */
#include "gui/png_image.hpp"

#include <stb_image.h>
#include <stb_image_resize.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace vesprin::gui {

Expected<RgbaImage> decode_png(std::span<const unsigned char> png) {
  if (png.size() > static_cast<std::size_t>(INT_MAX)) return fail("PNG too large");
  int width = 0;
  int height = 0;
  int channels_in_file = 0;
  // stb_image keeps its failure reason in a thread-local slot; read it at once.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels_in_file, 4),
      stbi_image_free);
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    return fail(reason != nullptr ? reason : "unknown PNG decoding error");
  }
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  // Counts the 4 channels asked of the decoder, not channels_in_file: a 10 x 10 picture stored
  // without alpha still gives 400 bytes.
  const std::size_t bytes = static_cast<std::size_t>(image.width) * image.height * 4;
  image.pixels.resize(bytes);
  std::memcpy(image.pixels.data(), pixels.get(), bytes);
  return image;
}

Expected<RgbaImage> reduce_image(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  // Past this check the source has no zero side either, since each new side is at least 1 and no
  // larger than the old one.
  if (width == 0 || height == 0 || width > image.width || height > image.height) {
    return fail("cannot reduce a " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " picture to " + std::to_string(width) + " x " + std::to_string(height));
  }
  // A row's width * 4 bytes must fit an int, and the buffer must hold exactly the rows the resizer
  // will read. The new size needs no check of its own, being no larger.
  if (image.width > INT_MAX / 4 || image.height > INT_MAX ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return fail("the picture's pixels do not match its size");
  }
  RgbaImage reduced;
  reduced.width = width;
  reduced.height = height;
  reduced.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  // The box filter averages exactly the area each new pixel covers; without
  // STBIR_FLAG_ALPHA_PREMULTIPLIED, colour is weighted by alpha (channel 3).
  // Values are averaged as stored, the way the GPU blends them.
  const int done =
      stbir_resize_uint8_generic(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), 0,
                                 reduced.pixels.data(), static_cast<int>(width), static_cast<int>(height), 0, 4, 3, 0,
                                 STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, nullptr);
  if (done == 0) return fail("not enough memory to reduce the picture");
  return reduced;
}

}  // namespace vesprin::gui
