// The RFC 3339 date-time reader behind the release manifest's `pub_date`.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "updater/release/rfc3339.hpp"

namespace vesprin::updater {
namespace {

// A row whose `expected` is nullopt asks for a rejection and leaves its wording open; any other
// row gives the exact fields that parsing must yield.
struct DateCase {
  const char* text;
  std::optional<DateTime> expected;  // nullopt: rejected
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DateCase. A failing row is then printed as its text instead of as raw bytes.
void PrintTo(const DateCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// The offset counts minutes, and its sign covers both parts: -05:30 is -(5 * 60 + 30) = -330.
DateTime at(int year, int month, int day, int hour, int minute, int second, std::uint32_t ns = 0, int offset = 0) {
  return DateTime{year, month, day, hour, minute, second, ns, offset};
}

class Rfc3339Test : public testing::TestWithParam<DateCase> {};

TEST_P(Rfc3339Test, ParsesOrRejects) {
  const DateCase& c = GetParam();
  const auto parsed = parse_rfc3339(c.text);
  if (c.expected) {
    // The fatal form keeps the next line from dereferencing an empty result. The message is
    // streamed on failure alone, when there is an error to read.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(*parsed, *c.expected);
  } else {
    ASSERT_FALSE(parsed.has_value());
    EXPECT_FALSE(parsed.error().message.empty());
  }
}

// A time is kept as written, with its offset beside it: 08:30:15-05:30 stays 8:30:15 with -330,
// not 14:00:15. Second 60 passes where the UTC time is 23:59, so 15:59:60-08:00 is accepted (15:59
// + 8:00 = 23:59) and 12:00:60Z is not. A twelve-digit fraction still gives nanoseconds,
// 123'456'789. February 29 follows the century rule, so 2000 has one and 1900 does not. An offset
// of -00:00 equals Z.
INSTANTIATE_TEST_SUITE_P(
    Texts, Rfc3339Test,
    testing::Values(DateCase{"2025-01-31T18:00:00Z", at(2025, 1, 31, 18, 0, 0)},
                    DateCase{"2025-01-31t18:00:00z", at(2025, 1, 31, 18, 0, 0)},
                    DateCase{"0000-01-01T00:00:00Z", at(0, 1, 1, 0, 0, 0)},
                    DateCase{"9999-12-31T23:59:59+23:59", at(9999, 12, 31, 23, 59, 59, 0, 23 * 60 + 59)},
                    DateCase{"2025-06-01T08:30:15-05:30", at(2025, 6, 1, 8, 30, 15, 0, -330)},
                    DateCase{"2025-06-01T08:30:15-00:00", at(2025, 6, 1, 8, 30, 15)},
                    DateCase{"2025-06-01T08:30:15.5Z", at(2025, 6, 1, 8, 30, 15, 500'000'000)},
                    DateCase{"2025-06-01T08:30:15.123456789123Z", at(2025, 6, 1, 8, 30, 15, 123'456'789)},
                    DateCase{"2024-02-29T00:00:00Z", at(2024, 2, 29, 0, 0, 0)},
                    DateCase{"2000-02-29T00:00:00Z", at(2000, 2, 29, 0, 0, 0)},
                    DateCase{"1990-12-31T23:59:60Z", at(1990, 12, 31, 23, 59, 60)},
                    DateCase{"1990-12-31T15:59:60-08:00", at(1990, 12, 31, 15, 59, 60, 0, -480)},
                    DateCase{"2025-01-31", std::nullopt}, DateCase{"2025-01-31T18:00:00", std::nullopt},
                    DateCase{"2025-01-31T18:00Z", std::nullopt}, DateCase{"2025-01-31 18:00:00Z", std::nullopt},
                    DateCase{"2023-02-29T00:00:00Z", std::nullopt}, DateCase{"1900-02-29T00:00:00Z", std::nullopt},
                    DateCase{"2025-04-31T00:00:00Z", std::nullopt}, DateCase{"2025-00-10T00:00:00Z", std::nullopt},
                    DateCase{"2025-13-01T00:00:00Z", std::nullopt}, DateCase{"2025-01-00T00:00:00Z", std::nullopt},
                    DateCase{"2025-1-31T18:00:00Z", std::nullopt}, DateCase{"25-01-31T18:00:00Z", std::nullopt},
                    DateCase{"+2025-01-31T18:00:00Z", std::nullopt}, DateCase{"2025-01-31T24:00:00Z", std::nullopt},
                    DateCase{"2025-01-31T18:60:00Z", std::nullopt}, DateCase{"2025-01-31T18:00:61Z", std::nullopt},
                    DateCase{"2025-01-31T12:00:60Z", std::nullopt}, DateCase{"2025-01-31T18:00:00.Z", std::nullopt},
                    DateCase{"2025-01-31T18:00:00,5Z", std::nullopt}, DateCase{"2025-01-31T18:00:00+01", std::nullopt},
                    DateCase{"2025-01-31T18:00:00+0100", std::nullopt},
                    DateCase{"2025-01-31T18:00:00+24:00", std::nullopt},
                    DateCase{"2025-01-31T18:00:00+01:60", std::nullopt},
                    DateCase{"2025-01-31T18:00:00Z ", std::nullopt}, DateCase{" 2025-01-31T18:00:00Z", std::nullopt},
                    DateCase{"2025-01-31T18:00:00ZZ", std::nullopt}, DateCase{"", std::nullopt}));

}  // namespace
}  // namespace vesprin::updater
