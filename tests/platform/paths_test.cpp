// Making a path absolute: the current directory in front of a relative
// path, an absolute one as it stands.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.hpp"

namespace vesprin::platform {
namespace {

namespace fs = std::filesystem;

TEST(AbsolutePath, TakesARelativePathFromTheCurrentDirectory) {
  const auto here = current_directory();
  ASSERT_TRUE(here) << here.error().message;
  struct Case {
    fs::path given;
    fs::path expected;
  };
  for (const Case& c :
       {Case{"start.cmd", *here / "start.cmd"}, Case{fs::path("game") / "start.cmd", *here / "game" / "start.cmd"},
        Case{*here / "game", *here / "game"}, Case{here->root_path(), here->root_path()}}) {
    const auto absolute = absolute_path(c.given);
    ASSERT_TRUE(absolute) << absolute.error().message;
    EXPECT_EQ(*absolute, c.expected) << c.given;
  }
}

}  // namespace
}  // namespace vesprin::platform
