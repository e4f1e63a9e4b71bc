// The title picture as the texture gets it: reduced once to the pixels it is
// drawn at for the display's scale, never enlarged, reporting the size of the
// picture it came from so that the header keeps its proportions.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/launcher_app.hpp"

namespace vesprin {
namespace {

TEST(TitlePicture, ReducedTo300PointsAtTheDisplayScale) {
  struct Case {
    float scale;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {1.0f, 300, 99},    // 674 * 300 / 2048 = 98.73
      {1.25f, 375, 123},  // 123.41
      {1.5f, 450, 148},   // 148.10
      {2.0f, 600, 197},   // 197.46
      {7.0f, 2048, 674},  // 2100 points' worth of pixels: more than the picture has
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const auto picture = title_picture(c.scale);
    ASSERT_TRUE(picture) << picture.error().message;
    EXPECT_EQ(picture->image.width, c.width);
    EXPECT_EQ(picture->image.height, c.height);
    EXPECT_EQ(picture->image.pixels.size(), static_cast<std::size_t>(c.width) * c.height * 4);
    EXPECT_EQ(picture->source_size.x, 2048.0f);
    EXPECT_EQ(picture->source_size.y, 674.0f);
  }
}

}  // namespace
}  // namespace vesprin
