/*
 * Examples for the text helpers, then for how errors travel through `pass_up`. The error half
 * rests on small functions: `doubled` runs `parse_positive`, then `look_up`, and stops at the
 * first failure, so its arguments choose which step fails.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.hpp"

namespace vesprin {
namespace {

TEST(TextTest, TrimRemovesBlanksAtBothEndsOnly) {
  const struct {
    std::string_view input, expected;
  } cases[] = {
      {"", ""}, {" \t\r\n", ""}, {"a", "a"}, {" a b ", "a b"}, {"\tvalue\r\n", "value"}, {"x \t y", "x \t y"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.input), c.expected) << "input: \"" << c.input << "\"";
}

TEST(TextTest, JoinPutsTheSeparatorBetweenItems) {
  EXPECT_EQ(text::join({}, ", "), "");
  EXPECT_EQ(text::join({"/P"}, ", "), "/P");
  EXPECT_EQ(text::join({"/P", "/R"}, ", "), "/P, /R");
  // An empty item in the middle keeps both its separators, hence two dots in a row.
  EXPECT_EQ(text::join({"rc", "", "1"}, "."), "rc..1");
}

TEST(TextTest, DigitsAreZeroToNineOnly) {
  EXPECT_TRUE(text::all_digits("0123456789"));
  EXPECT_FALSE(text::all_digits(""));
  EXPECT_FALSE(text::all_digits("12a"));
  EXPECT_FALSE(text::all_digits("+1"));
  // The characters just before '0' and just after '9' in ASCII, where a range check off by one
  // would show.
  EXPECT_FALSE(text::is_digit('/'));
  EXPECT_FALSE(text::is_digit(':'));
}

enum class Why { Missing, Broken };

Expected<int> parse_positive(int value) {
  // Zero is let through; only values below it fail.
  if (value < 0) return fail("negative");
  return value;
}

std::expected<int, KindError<Why>> look_up(bool found) {
  if (!found) return fail(Why::Missing, "not there");
  return 7;
}

// pass_up hands a failure on unchanged, also from a kind of error to the
// plain one.
Expected<int> doubled(int value, bool found) {
  auto positive = parse_positive(value);
  if (!positive) return pass_up(positive);
  const auto looked_up = look_up(found);
  if (!looked_up) return pass_up(looked_up);
  return *positive * *looked_up;
}

TEST(ErrorTest, PassUpKeepsTheText) {
  // Both steps succeed: 2 times the 7 from `look_up`.
  EXPECT_EQ(doubled(2, true), 14);
  EXPECT_EQ(doubled(-1, true).error().message, "negative");
  EXPECT_EQ(doubled(2, false).error().message, "not there");
  EXPECT_EQ(look_up(false).error().kind, Why::Missing);
}

}  // namespace
}  // namespace vesprin
