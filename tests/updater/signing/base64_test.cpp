/*
 * Checks the Base64 decoder and encoder against fixed texts and against each other. Rows of a
 * table pair an input with its decoded bytes or with an exact error text, and one parameterised
 * test body takes them one at a time, branching on the row's error flag. The encoder has a few
 * vectors of its own, and a last test feeds its output back into the decoder. Error texts are
 * compared whole, so their wording, decimal byte values and zero-based offsets are all fixed here.
 */
#include "updater/signing/base64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vesprin::updater {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

struct DecodeCase {
  // Becomes part of the gtest test name, so it must be unique in the table and hold only letters
  // and digits.
  std::string name;
  // A std::string and not a C string, because one input has a NUL in the middle and needs an
  // explicit length.
  std::string input;
  std::string expected;  // the decoded bytes, or the error text when `error`
  bool error = false;
};

class Base64DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(Base64DecodeTest, DecodesOrNamesTheFault) {
  const DecodeCase& c = GetParam();
  const auto result = base64::decode(c.input);
  if (c.error) {
    ASSERT_FALSE(result.has_value()) << "decoded to " << result->size() << " bytes";
    EXPECT_EQ(result.error().message, c.expected);
  } else {
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(*result, bytes_of(c.expected));
  }
}

// The rows also settle which fault is named when a text has several: a byte outside the alphabet
// comes before a misplaced fill or a bad length, and a bad length before too much fill. For the
// unused bits, take "Zh==": h is symbol 33, binary 100001, and one decoded byte uses just its top
// two bits, so the last 1 is left over. "Zg==" with symbol 32 is the accepted spelling.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64DecodeTest,
    testing::Values(
        // RFC 4648 test vectors, and all 64 symbols.
        DecodeCase{"Empty", "", ""}, DecodeCase{"OneByte", "Zg==", "f"}, DecodeCase{"TwoBytes", "Zm8=", "fo"},
        DecodeCase{"ThreeBytes", "Zm9v", "foo"}, DecodeCase{"SixBytes", "Zm9vYmFy", "foobar"},
        DecodeCase{"HighSymbols", "+/+/", "\xfb\xff\xbf"}, DecodeCase{"LastSymbolsOfAlphabet", "b2z4", "\x6f\x6c\xf8"},
        // Not in the alphabet: the byte in decimal and its offset.
        DecodeCase{"Space", "Zm9v YmFy", "Invalid symbol 32, offset 4.", true},
        DecodeCase{"TrailingLineFeed", "Zm9v\n", "Invalid symbol 10, offset 4.", true},
        DecodeCase{"UrlSafeMinus", "Zm-v", "Invalid symbol 45, offset 2.", true},
        DecodeCase{"UrlSafeUnderscore", "_m9v", "Invalid symbol 95, offset 0.", true},
        DecodeCase{"NonAsciiByte", "Zm9\xc3\xa9", "Invalid symbol 195, offset 3.", true},
        DecodeCase{"NulByte", std::string("Zm\0v", 4), "Invalid symbol 0, offset 2.", true},
        DecodeCase{"LeftmostFaultWins", "Z!9?", "Invalid symbol 33, offset 1.", true},
        // "=" followed by symbols: the first "=" of that run is misplaced.
        DecodeCase{"FillInMiddleOfGroup", "Zm=v", "Invalid symbol 61, offset 2.", true},
        DecodeCase{"FillBetweenGroups", "Zg==Zm8=", "Invalid symbol 61, offset 2.", true},
        DecodeCase{"FillFirst", "=Zm9", "Invalid symbol 61, offset 0.", true},
        DecodeCase{"FillBeforeBadByte", "Zm=!", "Invalid symbol 33, offset 3.", true},
        DecodeCase{"FillThenLineFeed", "Zm8=\n", "Invalid symbol 10, offset 4.", true},
        DecodeCase{"FillInMiddleAndBadByteLater", "Zm=vZm9!", "Invalid symbol 33, offset 7.", true},
        // Length not a multiple of four.
        DecodeCase{"FillLeftOut", "Zm8", "Invalid input length: 3", true},
        DecodeCase{"OneSymbol", "Z", "Invalid input length: 1", true},
        DecodeCase{"FillShort", "Zg=", "Invalid input length: 3", true},
        DecodeCase{"ExtraSymbol", "Zm9vY", "Invalid input length: 5", true},
        DecodeCase{"FillTooLong", "Zg===", "Invalid input length: 5", true},
        // Too much fill in a well-sized text.
        DecodeCase{"ThreeFill", "Z===", "Invalid padding", true},
        DecodeCase{"WholeGroupOfFill", "Zm9v====", "Invalid padding", true},
        DecodeCase{"OnlyFill", "====", "Invalid padding", true},
        // Unused low bits of the last symbol set.
        DecodeCase{"OneByteBitsLeft", "Zh==", "Invalid last symbol 104, offset 1.", true},
        DecodeCase{"OneByteLowestBit", "ZB==", "Invalid last symbol 66, offset 1.", true},
        DecodeCase{"TwoBytesBitsLeft", "Zm9=", "Invalid last symbol 57, offset 2.", true},
        DecodeCase{"SecondGroup", "Zm9vZm/=", "Invalid last symbol 47, offset 6.", true}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(Base64Encode, KnownVectors) {
  EXPECT_EQ(base64::encode(std::string_view("")), "");
  EXPECT_EQ(base64::encode(std::string_view("f")), "Zg==");
  EXPECT_EQ(base64::encode(std::string_view("fo")), "Zm8=");
  EXPECT_EQ(base64::encode(std::string_view("foo")), "Zm9v");
  EXPECT_EQ(base64::encode(std::string_view("foobar")), "Zm9vYmFy");
  // The bits of fb ff bf fall into groups of six as 62, 63, 62, 63, so the two symbols that differ
  // from URL-safe Base64 both appear.
  EXPECT_EQ(base64::encode(std::string_view("\xfb\xff\xbf")), "+/+/");
}

TEST(Base64Encode, RoundTripsEveryLengthAndByte) {
  // The fixed seed gives the same bytes on each run, so a failing length can be reproduced.
  // Lengths 0 to 199 meet the three possible endings many times: no fill, one "=" and two.
  std::mt19937 random(1815);
  for (std::size_t length = 0; length < 200; ++length) {
    std::vector<std::uint8_t> bytes(length);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    const std::string text = base64::encode(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    const auto decoded = base64::decode(text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(*decoded, bytes) << "length " << length;
  }
}

}  // namespace
}  // namespace vesprin::updater
