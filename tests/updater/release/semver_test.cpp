/*
 * Pins down how version texts are read, how they are written back and how two versions rank, using
 * one table for each of its two tests. The first test turns every parse result into a single
 * string, either the normalised version or the error message, and compares that with the row. The
 * second parses both sides of a pair and checks the ordering and the newer-than test in both
 * directions. The rows share no state, so one can be added anywhere in its table.
 */
#include "updater/release/semver.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesprin::updater {
namespace {

struct ParseCase {
  std::string input;
  std::string expected;  // the normalised text, or "error: " + the message
};

// The wording tells where reading stopped: "while parsing" when a number was still incomplete,
// "after" when a part had been read and a foreign character followed. 18446744073709551615 is 2^64
// - 1, the largest number accepted, and one more is reported as too large. Leading zeros are
// refused in the three numbers and in all-digit pre-release segments, while build metadata keeps
// them, as in `build.007`.
const ParseCase kParseCases[] = {
    {"0.1.3", "0.1.3"},
    {"1.2.3-rc.1", "1.2.3-rc.1"},
    {"1.2.3+build.007", "1.2.3+build.007"},
    {"1.2.3-alpha-1.0.x+20250131.sha-5114f85", "1.2.3-alpha-1.0.x+20250131.sha-5114f85"},
    {"18446744073709551615.0.0", "18446744073709551615.0.0"},
    {"1.0.0-0", "1.0.0-0"},
    {"1.0.0-00a", "1.0.0-00a"},  // alphanumeric: leading zeros are fine
    {"", "error: empty string, expected a semver version"},
    {"v0.2.0", "error: unexpected character 'v' while parsing major version number"},
    {"1", "error: unexpected end of input while parsing major version number"},
    {"1.", "error: unexpected end of input while parsing minor version number"},
    {"1.2", "error: unexpected end of input while parsing minor version number"},
    {"1.2.", "error: unexpected end of input while parsing patch version number"},
    {"1.2.x", "error: unexpected character 'x' while parsing patch version number"},
    {"1,2.3", "error: unexpected character ',' after major version number"},
    {" 1.2.3", "error: unexpected character ' ' while parsing major version number"},
    {"1.2.3 ", "error: unexpected character ' ' after patch version number"},
    {"1.2.3\n", "error: unexpected character '\\n' after patch version number"},
    {"1.2.3'", "error: unexpected character '\\'' after patch version number"},
    {"1.2.3é", "error: unexpected character 'é' after patch version number"},
    // Sequences that are not UTF-8 (a surrogate, an overlong form, a byte
    // that never begins one) are quoted as U+FFFD, never as their bytes.
    {"1.2.3\xED\xA0\x80", "error: unexpected character '\xEF\xBF\xBD' after patch version number"},
    {"1.2.3\xE0\x80\xAF", "error: unexpected character '\xEF\xBF\xBD' after patch version number"},
    {"1.\xF5\x80\x80", "error: unexpected character '\xEF\xBF\xBD' while parsing minor version number"},
    {"01.2.3", "error: invalid leading zero in major version number"},
    {"1.02.3", "error: invalid leading zero in minor version number"},
    {"1.2.03", "error: invalid leading zero in patch version number"},
    {"1.2.3-01", "error: invalid leading zero in pre-release identifier"},
    {"18446744073709551616.0.0", "error: value of major version number exceeds the largest unsigned 64-bit number"},
    {"0.0.99999999999999999999", "error: value of patch version number exceeds the largest unsigned 64-bit number"},
    {"1.2.3-", "error: empty identifier segment in pre-release identifier"},
    {"1.2.3-a..b", "error: empty identifier segment in pre-release identifier"},
    {"1.2.3-a.", "error: empty identifier segment in pre-release identifier"},
    {"1.2.3-+b", "error: empty identifier segment in pre-release identifier"},
    {"1.2.3+", "error: empty identifier segment in build metadata"},
    {"1.2.3+a..b", "error: empty identifier segment in build metadata"},
    {"1.2.3-a!", "error: unexpected character '!' after pre-release identifier"},
    {"1.2.3+b_c", "error: unexpected character '_' after build metadata"},
    {"1.2.3+b+c", "error: unexpected character '+' after build metadata"},
};

TEST(SemVer, ParsesAndReports) {
  for (const ParseCase& c : kParseCases) {
    const auto parsed = parse_semver(c.input);
    // An accepted text is written back from its parsed parts, so a part lost in parsing shows up
    // as a difference. An input accepted by mistake fails too, as its text lacks the "error: "
    // prefix.
    const std::string got = parsed ? parsed->to_string() : "error: " + parsed.error().message;
    EXPECT_EQ(got, c.expected) << "input: \"" << c.input << "\"";
  }
}

struct OrderCase {
  std::string lower;
  std::string higher;  // equal to `lower` when the two rank the same
};

// All-digit segments compare by value, so beta.2 ranks below beta.11. The pair of twenty nines and
// 10^20 does so beyond 64 bits, where a conversion to an integer would overflow. The pre-release
// is weighed before the build metadata: 1.0.0-rc.1+zzz stays below 1.0.0 whatever follows the plus
// sign.
const OrderCase kOrderCases[] = {
    {"0.1.3", "0.1.4"},
    {"0.1.3", "0.2.0"},
    {"0.1.3", "1.0.0"},
    {"0.1.2", "0.1.3"},
    {"0.1.3-rc.1", "0.1.3"},
    {"0.1.3", "0.1.3+1"},  // build metadata as the last tie-break
    {"1.0.0-alpha", "1.0.0-alpha.1"},
    {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
    {"1.0.0-alpha.beta", "1.0.0-beta"},
    {"1.0.0-beta", "1.0.0-beta.2"},
    {"1.0.0-beta.2", "1.0.0-beta.11"},
    {"1.0.0-beta.11", "1.0.0-rc.1"},
    {"1.0.0-rc.1", "1.0.0"},
    {"1.0.0-2", "1.0.0-10"},
    {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},
    {"1.0.0-Z", "1.0.0-a"},  // ASCII order
    {"9.9.9", "10.0.0"},
    {"1.0.0-rc.1+zzz", "1.0.0"},
    {"1.0.0+2", "1.0.0+10"},
    {"1.0.0+1", "1.0.0+01"},  // same value: the longer one ranks higher
    {"1.0.0+99", "1.0.0+a"},  // all digits below other segments
    {"1.0.0+a", "1.0.0+b"},
    {"1.0.0+a", "1.0.0+a.0"},
    {"0.1.3", "0.1.3"},
    {"1.0.0-rc.1+b.2", "1.0.0-rc.1+b.2"},
};

TEST(SemVer, Orders) {
  for (const OrderCase& c : kOrderCases) {
    const auto lower = parse_semver(c.lower);
    const auto higher = parse_semver(c.higher);
    // Both sides are dereferenced below, so a row that does not parse ends the whole test here and
    // leaves the later rows unchecked.
    ASSERT_TRUE(lower && higher) << c.lower << " / " << c.higher;
    // Equal texts mark a pair of the same rank. Two different spellings are expected to differ in
    // rank, even 1.0.0+1 and 1.0.0+01.
    if (c.lower == c.higher) {
      EXPECT_EQ(compare_versions(*lower, *higher), std::strong_ordering::equal) << c.lower;
      EXPECT_FALSE(is_newer(*higher, *lower)) << c.lower;
    } else {
      EXPECT_EQ(compare_versions(*lower, *higher), std::strong_ordering::less) << c.lower << " < " << c.higher;
      // The reversed call catches a comparison that answers `less` for both orders, which the
      // forward check alone would let through.
      EXPECT_EQ(compare_versions(*higher, *lower), std::strong_ordering::greater) << c.higher << " > " << c.lower;
      EXPECT_TRUE(is_newer(*higher, *lower)) << c.higher << " newer than " << c.lower;
      EXPECT_FALSE(is_newer(*lower, *higher)) << c.lower << " not newer than " << c.higher;
    }
  }
}

}  // namespace
}  // namespace vesprin::updater
