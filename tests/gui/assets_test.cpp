// The pictures compiled into the program decode, have their documented
// formats, and the icon's artwork sits where it should.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/png_image.hpp"
#include "support/area_average.hpp"
#include "vesprin/embedded_assets.hpp"

namespace vesprin::gui {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// The pixel at column x and row y as four bytes R, G, B, A. Rows lie one after another without
// padding, so in a picture 128 wide (28, 36) starts at byte (36 * 128 + 28) * 4 = 18544. Nothing
// checks the bounds: x and y must lie inside the image.
Rgba pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

// Chunk types of a PNG file in order, IDAT runs included.
std::string chunk_types(std::span<const unsigned char> png) {
  std::string types;
  // Starts behind the 8-byte PNG signature. The condition keeps the length and type fields of a
  // chunk inside the data before they are read.
  for (std::size_t i = 8; i + 8 <= png.size();) {
    // Big-endian length. The first byte is widened to unsigned before the shift, as a value of 128
    // or more shifted by 24 would not fit an int.
    const std::uint32_t length = (std::uint32_t{png[i]} << 24) | (png[i + 1] << 16) | (png[i + 2] << 8) | png[i + 3];
    types.append(reinterpret_cast<const char*>(&png[i + 4]), 4).push_back(' ');
    // The length counts the chunk's data alone; length field, type and checksum add 4 bytes each.
    // IHDR has 13 bytes of data, so the chunk after it starts at 8 + 25 = 33.
    i += 12 + length;
  }
  return types;
}

TEST(WindowIcon, Is128SquareOpaqueRgbaWithOneDataChunk) {
  auto icon = decode_png(assets::WINDOW_ICON_PNG);
  ASSERT_TRUE(icon.has_value()) << icon.error().message;
  EXPECT_EQ(icon->width, 128u);
  EXPECT_EQ(icon->height, 128u);
  // IHDR's data starts at byte 16 with width and height, 4 bytes each; depth, colour type and
  // interlacing follow at 24, 25 and 28. They are read from the file because the decoded image no
  // longer tells them.
  EXPECT_EQ(assets::WINDOW_ICON_PNG[24], 8) << "8 bits per channel";
  EXPECT_EQ(assets::WINDOW_ICON_PNG[25], 6) << "colour type RGBA";
  EXPECT_EQ(assets::WINDOW_ICON_PNG[28], 0) << "not interlaced";
  EXPECT_EQ(chunk_types(assets::WINDOW_ICON_PNG), "IHDR IDAT IEND ");
  // Alpha is every fourth byte, starting at 3. ASSERT stops at the first wrong one instead of
  // reporting thousands.
  for (std::size_t i = 3; i < icon->pixels.size(); i += 4) ASSERT_EQ(icon->pixels[i], 255);
}

TEST(WindowIcon, ArtworkColoursAtTheirEdges) {
  auto icon = decode_png(assets::WINDOW_ICON_PNG);
  ASSERT_TRUE(icon.has_value());
  const Rgba background{20, 25, 27, 255}, outer{215, 182, 106, 255}, panel{27, 36, 38, 255}, bar{127, 183, 165, 255};
  struct Case {
    std::uint32_t x, y;
    Rgba expected;
  };
  // Points sit in pairs on both sides of an edge, so a shift by one pixel fails. The outer shape
  // starts at (28, 36) and ends at (99, 91); the bar runs from (46, 58) to (81, 65).
  const Case cases[] = {
      {0, 0, background}, {127, 127, background}, {27, 36, background}, {28, 35, background}, {28, 36, outer},
      {99, 91, outer},    {100, 91, background},  {99, 92, background}, {39, 48, outer},      {40, 48, panel},
      {87, 79, panel},    {88, 79, outer},        {45, 58, panel},      {46, 58, bar},        {81, 65, bar},
      {82, 65, panel},    {81, 66, panel},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pixel(*icon, c.x, c.y), c.expected) << "at " << c.x << "," << c.y;
  }
}

TEST(TitlePicture, Is2048By674RgbaMostlyTransparent) {
  auto title = decode_png(assets::TITLE_PICTURE_PNG);
  ASSERT_TRUE(title.has_value()) << title.error().message;
  EXPECT_EQ(title->width, 2048u);
  EXPECT_EQ(title->height, 674u);
  EXPECT_EQ(assets::TITLE_PICTURE_PNG[24], 8) << "8 bits per channel";
  EXPECT_EQ(assets::TITLE_PICTURE_PNG[25], 6) << "colour type RGBA";
  EXPECT_EQ(assets::TITLE_PICTURE_PNG[28], 0) << "not interlaced";
  const std::string chunks = chunk_types(assets::TITLE_PICTURE_PNG);
  for (const char* type : {"sRGB", "gAMA", "pHYs"}) EXPECT_NE(chunks.find(type), std::string::npos) << type;
  std::size_t transparent = 0;
  for (std::size_t i = 3; i < title->pixels.size(); i += 4) transparent += title->pixels[i] == 0;
  // Doubling the count avoids a division: more than 690176 of the 1380352 pixels must be fully
  // transparent.
  EXPECT_GT(transparent * 2, static_cast<std::size_t>(title->width) * title->height);
}

// Pixels are given row by row; their number must be width * height, which is not checked here.
RgbaImage image_of(std::uint32_t width, std::uint32_t height, std::vector<Rgba> pixels) {
  RgbaImage image{width, height, {}};
  for (const Rgba& p : pixels) image.pixels.insert(image.pixels.end(), p.begin(), p.end());
  return image;
}

// Each new pixel is the mean of the area it covers, its colour weighted by
// alpha: the colour of a transparent pixel counts for nothing.
TEST(ReduceImage, AveragesTheAreaEachPixelCoversWeightedByAlpha) {
  struct Case {
    const char* what;
    RgbaImage from;
    std::uint32_t width, height;
    std::vector<Rgba> expected;
  };
  // In the faint case the alphas 192 and 64 sum to 256, so red is 240 * 192 / 256 = 180, green 60
  // and alpha the mean, 128. From three pixels to two, the first covers one pixel and half of the
  // next: (0 + 45) / 1.5 = 30. With all weights zero the plain colour is still expected.
  const Case cases[] = {
      {"a transparent neighbour keeps the colour",
       image_of(2, 1, {{255, 0, 0, 255}, {0, 0, 255, 0}}),
       1,
       1,
       {{255, 0, 0, 128}}},
      {"opaque pixels mix", image_of(2, 1, {{200, 0, 0, 255}, {0, 0, 100, 255}}), 1, 1, {{100, 0, 50, 255}}},
      {"a faint pixel counts by its alpha",
       image_of(2, 1, {{240, 0, 0, 192}, {0, 240, 0, 64}}),
       1,
       1,
       {{180, 60, 0, 128}}},
      {"one and a half pixels each",
       image_of(3, 1, {{0, 0, 0, 255}, {90, 90, 90, 255}, {180, 180, 180, 255}}),
       2,
       1,
       {{30, 30, 30, 255}, {150, 150, 150, 255}}},
      {"both directions",
       image_of(2, 2, {{100, 0, 0, 255}, {100, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}}),
       1,
       1,
       {{100, 0, 0, 128}}},
      {"all transparent",
       image_of(2, 2, {{9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}}),
       1,
       1,
       {{9, 9, 9, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reduced = reduce_image(c.from, c.width, c.height);
    ASSERT_TRUE(reduced) << reduced.error().message;
    ASSERT_EQ(reduced->width, c.width);
    ASSERT_EQ(reduced->height, c.height);
    for (std::uint32_t i = 0; i < c.expected.size(); ++i) {
      const Rgba got = pixel(*reduced, i % c.width, i / c.width);
      // The tolerance of 1 leaves the rounding open: half of 255 is 127.5, which may become 127 or
      // 128.
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.expected[i][k], 1) << "pixel " << i << " channel " << k;
    }
  }
}

TEST(ReduceImage, RefusesSizesItCannotReduceTo) {
  const RgbaImage image = image_of(2, 2, {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}});
  EXPECT_FALSE(reduce_image(image, 0, 1));
  EXPECT_FALSE(reduce_image(image, 1, 0));
  EXPECT_FALSE(reduce_image(image, 3, 2));
  EXPECT_FALSE(reduce_image(image, 2, 3));
  EXPECT_TRUE(reduce_image(image, 2, 2));
  RgbaImage short_of_pixels = image;
  // 15 bytes remain of the 16 that a 2 by 2 image needs.
  short_of_pixels.pixels.pop_back();
  EXPECT_FALSE(reduce_image(short_of_pixels, 1, 1));
}

// The title picture at the header's size, against an exact area average:
// alpha and premultiplied colour within a fraction of a step on average.
TEST(ReduceImage, TitlePictureMatchesAnExactAreaAverage) {
  const auto title = decode_png(assets::TITLE_PICTURE_PNG);
  ASSERT_TRUE(title);
  constexpr std::uint32_t W = 300;
  constexpr std::uint32_t H = 99;
  const auto reduced = reduce_image(*title, W, H);
  ASSERT_TRUE(reduced) << reduced.error().message;
  // Each new pixel covers about 6.8 by 6.8 old ones, so most borders cut through pixels and their
  // shares count.
  EXPECT_LT(test::mean_error(*reduced, test::area_average(*title, W, H)), 0.5);
}

TEST(DecodePng, RejectsWhatIsNotAPng) {
  const unsigned char junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  EXPECT_FALSE(decode_png(junk).has_value());
  // The first 100 bytes keep the signature and the whole IHDR, so the refusal has to come from the
  // missing rest.
  EXPECT_FALSE(decode_png(assets::WINDOW_ICON_PNG.first(100)).has_value());
}

}  // namespace
}  // namespace vesprin::gui
