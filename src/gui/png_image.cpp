#include "gui/png_image.hpp"

#include <stb_image.h>

#include <climits>
#include <cstring>
#include <memory>

namespace vesprin {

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
  const std::size_t bytes = static_cast<std::size_t>(image.width) * image.height * 4;
  image.pixels.resize(bytes);
  std::memcpy(image.pixels.data(), pixels.get(), bytes);
  return image;
}

}  // namespace vesprin
