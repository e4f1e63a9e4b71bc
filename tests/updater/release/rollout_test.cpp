// Staged releases: the reading of `rollout`, the share over time, and the
// places machines take.
#include "updater/release/rollout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "updater/release/manifests.hpp"
#include "updater/release/rfc3339.hpp"

namespace vesprin::updater {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::sys_seconds;

// Without `start` the percent holds at any time; with `start` alone the whole percent begins at
// that instant; with `hours` as well the share grows from 0 to the percent over that time.
Rollout staged(std::uint32_t percent, std::optional<sys_seconds> start = std::nullopt,
               std::optional<std::uint32_t> hours = std::nullopt) {
  return Rollout{.percent = percent, .start = start, .hours = hours};
}

// Gives whole seconds: a fraction in the text is dropped. Meant for texts known to be valid, since
// a failed parse has no value to give.
sys_seconds at(std::string_view rfc3339) { return to_sys_seconds(parse_rfc3339(rfc3339).value()); }

// A complete `platforms` member, so that the rollout is the one thing in these manifests that can
// make the parser refuse them.
const std::string kEntry =
    R"("platforms": {"windows-x86_64": {"url": "https://dl.invalid/setup.exe", "signature": "c2ln", "format": "nsis"}})";

// The manifest with `rollout_json` after its other keys; "" leaves it out.
std::string manifest_with(const std::string& rollout_json) {
  // The comma comes along with the extra member, as a trailing comma alone would not be JSON. The
  // parentheses matter: + binds tighter than the conditional operator.
  return R"({"version": "0.2.0", )" + kEntry + (rollout_json.empty() ? "" : ", " + rollout_json) + "}";
}

// Turns a parse result into one line so that both tables can compare strings: the error message,
// "no rollout", or the fields that are set. For example 50 percent from 2027-01-02T18:00:00Z over
// 1 hour gives "percent 50 start 1798912800 hours 1".
std::string outcome(const std::string& body) {
  const auto manifest = parse_release_manifest(body);
  if (!manifest) return manifest.error().message;
  if (!manifest->rollout) return "no rollout";
  const Rollout& r = *manifest->rollout;
  std::string text = "percent " + std::to_string(r.percent);
  if (r.start) text += " start " + std::to_string(r.start->time_since_epoch().count());
  if (r.hours) text += " hours " + std::to_string(*r.hours);
  return text;
}

TEST(Rollout, ReadsTheStagesOfARelease) {
  const std::string start = std::to_string(at("2027-01-02T18:00:00Z").time_since_epoch().count());
  struct Case {
    std::string rollout, expected;
  };
  // The order of the keys does not matter. 19:30 at offset +01:30 is 18:00 UTC, and the .75 of a
  // second is dropped, so all three dated rows expect the same start.
  const Case cases[] = {
      {"", "no rollout"},
      {R"("rollout": {"percent": 10})", "percent 10"},
      {R"("rollout": {"percent": 0})", "percent 0"},
      {R"("rollout": {"percent": 100})", "percent 100"},
      {R"("rollout": {"hours": 24, "start": "2027-01-02T18:00:00Z", "percent": 50})",
       "percent 50 start " + start + " hours 24"},
      {R"("rollout": {"percent": 50, "start": "2027-01-02T19:30:00+01:30"})", "percent 50 start " + start},
      {R"("rollout": {"percent": 50, "start": "2027-01-02T18:00:00.75Z", "hours": 1})",
       "percent 50 start " + start + " hours 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(manifest_with(c.rollout)), c.expected) << c.rollout;
}

// A rollout this launcher does not understand makes the whole manifest
// invalid: it must never be taken as a release to every machine.
TEST(Rollout, AnythingElseMakesTheManifestInvalid) {
  const std::string expected_object = ", expected an object with `percent`";
  const std::string expected_percent = ", expected an integer from 0 to 100";
  const std::string expected_hours = ", expected a positive integer";
  struct Case {
    std::string rollout, expected;
  };
  // Types are strict: 10.0 and 1e1 equal ten, yet both are refused for not being integers.
  // 4294967296 is one more than a 32-bit unsigned integer can hold. 1798912800 is the very second
  // that "2027-01-02T18:00:00Z" names, but a number is no date-time text. Outside `rollout` the
  // manifest ignores extra keys; inside it an unknown key is an error.
  const Case cases[] = {
      {R"("rollout": null)", "invalid value for `rollout`: null" + expected_object},
      {R"("rollout": 10)", "invalid value for `rollout`: integer `10`" + expected_object},
      {R"("rollout": "10%")", "invalid value for `rollout`: string \"10%\"" + expected_object},
      {R"("rollout": [10])", "invalid value for `rollout`: sequence" + expected_object},
      {R"("rollout": {})", "missing field `percent` in `rollout`"},
      {R"("rollout": {"start": "2027-01-02T18:00:00Z"})", "missing field `percent` in `rollout`"},
      {R"("rollout": {"percent": 101})", "invalid value for `rollout.percent`: integer `101`" + expected_percent},
      {R"("rollout": {"percent": -1})", "invalid value for `rollout.percent`: integer `-1`" + expected_percent},
      {R"("rollout": {"percent": 10.0})",
       "invalid value for `rollout.percent`: floating point `10.0`" + expected_percent},
      {R"("rollout": {"percent": 1e1})",
       "invalid value for `rollout.percent`: floating point `1e1`" + expected_percent},
      {R"("rollout": {"percent": "10"})", "invalid value for `rollout.percent`: string \"10\"" + expected_percent},
      {R"("rollout": {"percent": null})", "invalid value for `rollout.percent`: null" + expected_percent},
      {R"("rollout": {"percent": true})", "invalid value for `rollout.percent`: boolean `true`" + expected_percent},
      {R"("rollout": {"percent": 10, "percent": 20})", "duplicate field `percent` in `rollout`"},
      {R"("rollout": {"percent": 10, "share": 20})",
       "unknown field `share` in `rollout`, expected `percent`, `start` or `hours`"},
      {R"("rollout": {"percent": 10, "hours": 24})",
       "`rollout.hours` needs `rollout.start`, the time the share starts growing"},
      {R"("rollout": {"percent": 10, "start": "2027-01-02T18:00:00Z", "hours": 0})",
       "invalid value for `rollout.hours`: integer `0`" + expected_hours},
      {R"("rollout": {"percent": 10, "start": "2027-01-02T18:00:00Z", "hours": 1.5})",
       "invalid value for `rollout.hours`: floating point `1.5`" + expected_hours},
      {R"("rollout": {"percent": 10, "start": "2027-01-02T18:00:00Z", "hours": 4294967296})",
       "invalid value for `rollout.hours`: integer `4294967296`" + expected_hours},
      {R"("rollout": {"percent": 10, "start": 1798912800})",
       "invalid value for `rollout.start`: integer `1798912800`, expected an RFC 3339 date-time"},
      {R"("rollout": {"percent": 10, "start": "2027-01-02"})", "invalid value for `rollout.start`: *"},
      {R"("rollout": {"percent": 10}, "rollout": {"percent": 100})", "duplicate field `rollout`"},
  };
  for (const Case& c : cases) {
    const std::string got = outcome(manifest_with(c.rollout));
    // A final star marks a prefix, used where the tail of the message is left open; the star
    // itself is cut off before comparing.
    if (c.expected.ends_with('*')) {
      EXPECT_TRUE(got.starts_with(c.expected.substr(0, c.expected.size() - 1))) << c.rollout << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.rollout;
    }
  }
  // The array form of the manifest has no place for a rollout: an eighth
  // element is refused as before.
  EXPECT_FALSE(parse_release_manifest(R"(["0.2.0", null, null, null, "https://dl.invalid/s.exe", "c2ln", "nsis",)"
                                      R"( {"percent": 10}])"));
}

// The share table: which places are offered at which times.
TEST(Rollout, ShareGrowsEvenlyFromStartToPercent) {
  const sys_seconds start = at("2027-01-02T18:00:00Z");
  const Rollout at_once = staged(30);
  const Rollout halted = staged(0);
  const Rollout full = staged(100);
  const Rollout scheduled = staged(40, start);
  const Rollout growing = staged(50, start, 10);  // 5 points an hour
  struct Row {
    const char* name;
    const Rollout& rollout;
    sys_seconds now;
    unsigned place;
    bool offered;
  };
  // A place is offered when it is strictly below the share, so a share of 40 covers places 0 to
  // 39. `growing` gains 50 points in 36,000 seconds: after 719 seconds the share is 719 * 50 /
  // 36000 = 0.9986 and place 1 is out, after 720 it is exactly 1 and place 1 is still out, after
  // 721 it is 1.0014 and place 1 is in. Rounding the share to whole points would break these rows.
  // Without a start the clock plays no part, so `full` holds even a thousand hours earlier.
  const Row rows[] = {
      {"at once, first place", at_once, start, 0, true},
      {"at once, last place below", at_once, start, 29, true},
      {"at once, first place above", at_once, start, 30, false},
      {"halted", halted, start + hours{1000}, 0, false},
      {"full, last place", full, start - hours{1000}, 99, true},
      {"scheduled, before start", scheduled, start - seconds{1}, 0, false},
      {"scheduled, at start", scheduled, start, 39, true},
      {"scheduled, at start, above", scheduled, start, 40, false},
      {"growing, before start", growing, start - hours{1}, 0, false},
      {"growing, at start: share 0", growing, start, 0, false},
      {"growing, 1 s in: share 0.0014", growing, start + seconds{1}, 0, true},
      {"growing, 11 min 59 s in: share 0.9986", growing, start + minutes{11} + seconds{59}, 1, false},
      {"growing, 12 min in: share 1", growing, start + minutes{12}, 1, false},
      {"growing, 12 min 1 s in: share 1.0014", growing, start + minutes{12} + seconds{1}, 1, true},
      {"growing, 5 h in: share 25", growing, start + hours{5}, 24, true},
      {"growing, 5 h in: share 25, place 25", growing, start + hours{5}, 25, false},
      {"growing, at the end: share 50", growing, start + hours{10}, 49, true},
      {"growing, at the end, place 50", growing, start + hours{10}, 50, false},
      {"growing, long after: share 50", growing, start + hours{100'000}, 49, true},
      {"growing, long after, place 99", growing, start + hours{100'000}, 99, false},
  };
  for (const Row& row : rows) EXPECT_EQ(rollout_offers(row.rollout, row.now, row.place), row.offered) << row.name;
}

// A machine identifier as Linux writes one: 32 random hexadecimal digits.
std::vector<std::string> random_identifiers(std::size_t count) {
  // A fixed seed gives each run of a build the same identifiers, so the statistical checks cannot
  // pass one day and fail the next.
  std::mt19937_64 random(1815);
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < count; ++i) {
    // Room for 32 digits and the terminating NUL. %016llx pads each half with zeros, so small
    // numbers do not shorten the identifier.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    ids.emplace_back(text);
  }
  return ids;
}

TEST(Rollout, TenThousandMachinesLandWithinTwoPointsOfTheShare) {
  const auto ids = random_identifiers(10'000);
  for (const std::string version : {"0.2.0", "0.3.0-rc.1"}) {
    std::array<unsigned, 100> at_place{};
    // Counts the machines at each of the 100 places. at() throws on a place of 100 or more instead
    // of writing past the array.
    for (const std::string& id : ids) ++at_place.at(rollout_place(id, version));
    std::string figures;
    unsigned offered = 0;
    double widest = 0;
    for (unsigned share = 0; share <= 100; ++share) {
      // Share s covers places 0 to s - 1, so each step adds one place to a running total; share 0
      // covers none.
      if (share > 0) offered += at_place[share - 1];
      // Every machine below the share, counted as a percentage.
      const double percent = offered / 100.0;
      // If places are spread evenly at random, the standard deviation is largest at a share of 50:
      // sqrt(0.5 * 0.5 / 10000) = 0.005, or 0.5 points. The limit of 2 points leaves room for four
      // of them.
      EXPECT_NEAR(percent, share, 2.0) << "version " << version << ", share " << share;
      widest = std::max(widest, std::abs(percent - share));
      if (share % 10 == 0 || share == 1 || share == 5 || share == 25 || share == 99) {
        figures += " " + std::to_string(share) + "%:" + std::to_string(offered);
      }
    }
    std::printf("machines offered %s, of 10000, by share:%s; widest gap %.2f points\n", version.c_str(),
                figures.c_str(), widest);
  }
}

TEST(Rollout, PlaceBelongsToTheMachineAndTheVersion) {
  const Expected<std::string> id = std::string("3d1219c7c4c5404aaa1f6d2a48adfda4");
  EXPECT_EQ(rollout_place(id, "0.2.0"), rollout_place(id, "0.2.0"));
  EXPECT_LT(rollout_place(id, "0.2.0"), 100u);
  // Over many versions a machine's places are spread, not fixed.
  std::array<bool, 100> seen{};
  // 200 versions spread at random over 100 places fill about 100 * (1 - 0.99^200) = 87 of them;
  // more than 70 is asked. A place that ignored the version would fill one.
  for (int minor = 0; minor < 200; ++minor) seen.at(rollout_place(id, "0." + std::to_string(minor) + ".0")) = true;
  EXPECT_GT(std::count(seen.begin(), seen.end(), true), 70);
  // No identifier: the last place, offered only at a share of 100.
  const Expected<std::string> unreadable = fail("cannot read /etc/machine-id");
  EXPECT_EQ(rollout_place(unreadable, "0.2.0"), LAST_ROLLOUT_PLACE);
  // Refused at 99 and offered at 100, while a place must be below the share: together these two
  // lines pin the last place to 99.
  EXPECT_FALSE(rollout_offers(staged(99), at("2027-01-02T18:00:00Z"), LAST_ROLLOUT_PLACE));
  EXPECT_TRUE(rollout_offers(staged(100), at("2027-01-02T18:00:00Z"), LAST_ROLLOUT_PLACE));
}

TEST(Rollout, MachineOnceOfferedStaysOffered) {
  const sys_seconds start = at("2027-01-02T18:00:00Z");
  const Rollout rollouts[] = {staged(37, start, 7), staged(100, start, 1), staged(5, start)};
  const auto ids = random_identifiers(500);
  for (const Rollout& rollout : rollouts) {
    for (const std::string& id : ids) {
      const unsigned place = rollout_place(id, "0.2.0");
      bool offered = false;
      // Runs from an hour before the start to nine after it, past the end of both growing
      // rollouts, so the last value of `offered` is the final one. An hour is not a multiple of 97
      // seconds, so the samples drift off round times.
      for (sys_seconds now = start - hours{1}; now <= start + hours{9}; now += seconds{97}) {
        const bool now_offered = rollout_offers(rollout, now, place);
        // An offer may appear but must not be withdrawn. ASSERT ends the test at the first loss,
        // out of more than half a million samples.
        ASSERT_FALSE(offered && !now_offered)
            << "place " << place << " lost its offer at " << (now - start).count() << " s";
        offered = now_offered;
      }
      // Once growth is over the share is the full percent: with 37, places 0 to 36 have been
      // offered and no others.
      EXPECT_EQ(offered, place < rollout.percent);
    }
  }
}

TEST(Rollout, DateTimesNameTheirInstant) {
  EXPECT_EQ(at("1970-01-01T00:00:00Z").time_since_epoch().count(), 0);
  EXPECT_EQ(at("2027-01-02T18:00:00Z"), at("2027-01-02T13:00:00-05:00"));
  // Fractions are cut, not rounded: .999 stays in the same second.
  EXPECT_EQ(at("2027-01-02T18:00:00.999Z"), at("2027-01-02T18:00:00Z"));
  // A leap second has no value of its own in sys_seconds, so 23:59:60 becomes the midnight that
  // follows.
  EXPECT_EQ(at("2016-12-31T23:59:60Z"), at("2017-01-01T00:00:00Z"));
  EXPECT_EQ(at("2024-02-29T00:00:00Z") - at("2024-02-28T00:00:00Z"), hours{24});
}

}  // namespace
}  // namespace vesprin::updater
