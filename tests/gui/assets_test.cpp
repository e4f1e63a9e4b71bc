// The pictures compiled into the program decode, have their documented
// formats, and the icon's artwork sits where it should.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "gui/png_image.hpp"
#include "vesprin/embedded_assets.hpp"

namespace vesprin {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

Rgba pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

// Chunk types of a PNG file in order, IDAT runs included.
std::string chunk_types(std::span<const unsigned char> png) {
  std::string types;
  for (std::size_t i = 8; i + 8 <= png.size();) {
    const std::uint32_t length = (std::uint32_t{png[i]} << 24) | (png[i + 1] << 16) | (png[i + 2] << 8) | png[i + 3];
    types.append(reinterpret_cast<const char*>(&png[i + 4]), 4).push_back(' ');
    i += 12 + length;
  }
  return types;
}

TEST(WindowIcon, Is128SquareOpaqueRgbaWithOneDataChunk) {
  auto icon = decode_png(assets::WINDOW_ICON_PNG);
  ASSERT_TRUE(icon.has_value()) << icon.error().message;
  EXPECT_EQ(icon->width, 128u);
  EXPECT_EQ(icon->height, 128u);
  EXPECT_EQ(assets::WINDOW_ICON_PNG[24], 8) << "8 bits per channel";
  EXPECT_EQ(assets::WINDOW_ICON_PNG[25], 6) << "colour type RGBA";
  EXPECT_EQ(assets::WINDOW_ICON_PNG[28], 0) << "not interlaced";
  EXPECT_EQ(chunk_types(assets::WINDOW_ICON_PNG), "IHDR IDAT IEND ");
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
  EXPECT_GT(transparent * 2, static_cast<std::size_t>(title->width) * title->height);
}

TEST(DecodePng, RejectsWhatIsNotAPng) {
  const unsigned char junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  EXPECT_FALSE(decode_png(junk).has_value());
  EXPECT_FALSE(decode_png(assets::WINDOW_ICON_PNG.first(100)).has_value());
}

}  // namespace
}  // namespace vesprin
