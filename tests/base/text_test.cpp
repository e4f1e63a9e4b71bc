/*
 * Checks the text helpers at the edges of what they accept: empty input, signs, spaces and the
 * characters next to the digits. A small chain of failing functions then shows how pass_up carries
 * an error through callers whose error types differ.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace vesprin {
namespace {

TEST(TextTest, JoinPutsTheSeparatorBetweenItems) {
  EXPECT_EQ(text::join({}, ", "), "");
  EXPECT_EQ(text::join({"/P"}, ", "), "/P");
  EXPECT_EQ(text::join({"/P", "/R"}, ", "), "/P, /R");
  // An empty item still gets its separators, hence the two dots in a row.
  EXPECT_EQ(text::join({"rc", "", "1"}, "."), "rc..1");
}

TEST(TextTest, DigitsAreZeroToNineOnly) {
  EXPECT_TRUE(text::all_digits("0123456789"));
  EXPECT_FALSE(text::all_digits(""));
  EXPECT_FALSE(text::all_digits("12a"));
  EXPECT_FALSE(text::all_digits("+1"));
  // In ASCII '/' comes just before '0' and ':' just after '9', so these two catch a range that is
  // one too wide.
  EXPECT_FALSE(text::is_digit('/'));
  EXPECT_FALSE(text::is_digit(':'));
}

// 18446744073709551615 is 2^64 - 1; one more must fail rather than wrap to 0. Both have 20 digits,
// so counting digits cannot tell them apart.
TEST(TextTest, DecimalNumberReadsDigitsUpToTheLargestUnsigned64BitNumber) {
  const struct {
    std::string_view input;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"0", 0},
      {"007", 7},
      {"65535", 65535},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text::decimal_number(c.input), c.expected) << "input: \"" << c.input << "\"";
}

TEST(TextTest, LeadingDigitsCountsTheDigitRunAtTheStart) {
  EXPECT_EQ(text::leading_digits(""), 0u);
  EXPECT_EQ(text::leading_digits("x1"), 0u);
  EXPECT_EQ(text::leading_digits("404 Not Found"), 3u);
  EXPECT_EQ(text::leading_digits("2027"), 4u);
}

TEST(TextTest, HexDigitWritesTheLowestFourBits) {
  std::string lower, upper;
  for (unsigned value = 0; value < 16; ++value) {
    lower += text::hex_digit(value);
    upper += text::hex_digit(value, text::HexCase::Upper);
  }
  EXPECT_EQ(lower, "0123456789abcdef");
  EXPECT_EQ(upper, "0123456789ABCDEF");
  // 0x3C is 0011 1100 in binary; the low half is 12, written c.
  EXPECT_EQ(text::hex_digit(0x3Cu), 'c');
  EXPECT_EQ(text::hex_digit(0xFFu, text::HexCase::Upper), 'F');
}

enum class Why { Missing, Broken };

// Zero passes; only values below it fail.
Expected<int> parse_positive(int value) {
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
  // look_up fails with a KindError and doubled with a plain error, so the kind is dropped here and
  // the message stays.
  if (!looked_up) return pass_up(looked_up);
  return *positive * *looked_up;
}

TEST(ErrorTest, PassUpKeepsTheText) {
  EXPECT_EQ(doubled(2, true), 14);
  EXPECT_EQ(doubled(-1, true).error().message, "negative");
  EXPECT_EQ(doubled(2, false).error().message, "not there");
  EXPECT_EQ(look_up(false).error().kind, Why::Missing);
}

}  // namespace
}  // namespace vesprin
