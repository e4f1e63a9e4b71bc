// The title picture as the texture gets it: reduced once to the pixels it is
// drawn at for the display's scale, never enlarged, reporting the size of the
// picture it came from so that the header keeps its proportions. At the
// common scales the reduction is the one made when the program was built,
// and it is exactly what the start-up would have made by the same filter.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/launcher_app.hpp"
#include "app/title_size.hpp"
#include "gui/png_image.hpp"
#include "support/area_average.hpp"
#include "vesprin/embedded_assets.hpp"
#include "vesprin/title_pictures.hpp"

namespace vesprin::app {
namespace {

struct SizeCase {
  float scale;
  std::uint32_t width, height;
};

// 674 / 2048 of the width, rounded.
const SizeCase SIZES[] = {
    {1.0f, 300, 99},    // 98.73
    {1.25f, 375, 123},  // 123.41
    {1.5f, 450, 148},   // 148.10
    {1.75f, 525, 173},  // 172.78, made at start-up
    {2.0f, 600, 197},   // 197.46
    {7.0f, 2048, 674},  // 2100 points' worth of pixels: more than the picture has
};

TEST(TitlePicture, ReducedTo300PointsAtTheDisplayScale) {
  for (const SizeCase& c : SIZES) {
    SCOPED_TRACE(c.scale);
    EXPECT_EQ(title_pixel_size({2048, 674}, c.scale), (PixelSize{c.width, c.height}));
    const auto picture = title_picture(c.scale);
    ASSERT_TRUE(picture) << picture.error().message;
    EXPECT_EQ(picture->image.width, c.width);
    EXPECT_EQ(picture->image.height, c.height);
    EXPECT_EQ(picture->image.pixels.size(), static_cast<std::size_t>(c.width) * c.height * 4);
    EXPECT_EQ(picture->source_size.x, 2048.0f);
    EXPECT_EQ(picture->source_size.y, 674.0f);
  }
}

TEST(TitlePicture, BuildTimeReductionsAreTheStartUpsOwn) {
  const auto source = gui::decode_png(assets::TITLE_PICTURE_PNG);
  ASSERT_TRUE(source) << source.error().message;
  EXPECT_EQ(source->width, assets::TITLE_PICTURE_WIDTH);
  EXPECT_EQ(source->height, assets::TITLE_PICTURE_HEIGHT);
  ASSERT_EQ(assets::TITLE_PICTURE_REDUCTIONS.size(), PREMADE_TITLE_SCALES.size());
  for (std::size_t i = 0; i < PREMADE_TITLE_SCALES.size(); ++i) {
    const assets::PremadeRgba& premade = assets::TITLE_PICTURE_REDUCTIONS[i];
    SCOPED_TRACE(premade.scale);
    EXPECT_EQ(premade.scale, PREMADE_TITLE_SCALES[i]);
    const PixelSize size = title_pixel_size({source->width, source->height}, premade.scale);
    ASSERT_EQ((PixelSize{premade.width, premade.height}), size);
    const auto reduced = gui::reduce_image(*source, size.width, size.height);
    ASSERT_TRUE(reduced) << reduced.error().message;
    const std::vector<std::uint8_t> built(premade.pixels.begin(), premade.pixels.end());
    EXPECT_TRUE(built == reduced->pixels) << "the build's reduction differs from gui::reduce_image's";
    // What the texture is given at that scale.
    const auto picture = title_picture(premade.scale);
    ASSERT_TRUE(picture) << picture.error().message;
    EXPECT_TRUE(picture->image.pixels == built);
  }
}

// Against an exact area average of the picture: alpha and premultiplied
// colour within a fraction of a step on average, for the build's
// reductions and for one made at start-up alike.
TEST(TitlePicture, MatchesAnExactAreaAverageAtEveryScale) {
  const auto source = gui::decode_png(assets::TITLE_PICTURE_PNG);
  ASSERT_TRUE(source) << source.error().message;
  for (const float scale : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f}) {
    SCOPED_TRACE(scale);
    const auto picture = title_picture(scale);
    ASSERT_TRUE(picture) << picture.error().message;
    const double error =
        test::mean_error(picture->image, test::area_average(*source, picture->image.width, picture->image.height));
    std::printf("scale %.2f: %u x %u, mean error per channel %.3f\n", static_cast<double>(scale), picture->image.width,
                picture->image.height, error);
    EXPECT_LT(error, 0.5);
  }
}

}  // namespace
}  // namespace vesprin::app
