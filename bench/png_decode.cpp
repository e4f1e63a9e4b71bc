// Decodes the embedded 2048 x 674 title picture into RGBA N times (argv[1],
// default 20) with one decoder, chosen at compile time. Run the two builds
// alternately with a whole-process timer and compare their medians.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vesprin/embedded_assets.hpp"

#if defined(PNG_BENCH_SPNG)
#include <spng.h>
static std::size_t decode_once() {
  const auto& png = vesprin::assets::TITLE_PICTURE_PNG;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  std::size_t size = 0;
  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  std::vector<unsigned char> out(size);
  if (spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, 0) != 0) std::abort();
  spng_ctx_free(ctx);
  return out[size / 2];
}
#elif defined(PNG_BENCH_STB)
#include <stb_image.h>
static std::size_t decode_once() {
  const auto& png = vesprin::assets::TITLE_PICTURE_PNG;
  int w = 0, h = 0, n = 0;
  unsigned char* out = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
  if (out == nullptr) std::abort();
  std::size_t probe = out[static_cast<std::size_t>(w) * h * 2];
  stbi_image_free(out);
  return probe;
}
#endif

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  std::size_t sum = 0;
  for (int i = 0; i < runs; ++i) sum += decode_once();
  std::printf("%zu\n", sum);
}
