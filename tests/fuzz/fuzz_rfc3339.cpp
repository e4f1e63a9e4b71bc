// RFC 3339 date-times (`pub_date`): the reader against the format read
// independently, position by position. Properties: accepted exactly when the
// model accepts, with the same fields; every accepted field within its range
// (real calendar days, leap years, a leap second only as the last second of
// a UTC day); the accepted value written back in a canonical form reads back
// equal; deterministic.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "updater/release/rfc3339.hpp"

namespace {

using vesprin::updater::DateTime;

bool leap(int y) { return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0); }

// `m` has to be 1 to 12, because it indexes the table unchecked. Both the model and the target's
// own checks test the month before they call this.
int month_days(int y, int m) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// The number written by text[at, at + n), all digits.
std::optional<int> number(std::string_view t, std::size_t at, std::size_t n) {
  // Callers may ask for columns past the end, as the offset minutes do in a text cut short, and
  // get nullopt. At most four digits are asked for, so `value` cannot overflow.
  if (at + n > t.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!digit(t[i])) return std::nullopt;
    value = value * 10 + (t[i] - '0');
  }
  return value;
}

std::optional<DateTime> model(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS, fixed columns.
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') || t[13] != ':' || t[16] != ':') {
    return std::nullopt;
  }
  const auto year = number(t, 0, 4), month = number(t, 5, 2), day = number(t, 8, 2);
  const auto hour = number(t, 11, 2), minute = number(t, 14, 2), second = number(t, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  DateTime d;
  d.year = *year;
  d.month = *month;
  d.day = *day;
  d.hour = *hour;
  d.minute = *minute;
  d.second = *second;
  // The month is tested first so that month_days is reached only with a valid one. 2000-02-29
  // passes because 2000 divides by 400; 1900-02-29 does not.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > month_days(d.year, d.month)) return std::nullopt;
  // Second 60 is let through for now, since whether it is a real leap second depends on the offset
  // read further down.
  if (d.hour > 23 || d.minute > 59 || d.second > 60) return std::nullopt;
  // The length test above guarantees twenty characters, so t[19] can be read without another
  // check.
  std::size_t at = 19;
  if (t[at] == '.') {
    ++at;
    const std::size_t first = at;
    while (at < t.size() && digit(t[at])) {
      // Digits after the ninth are still consumed but add nothing, so a longer fraction is cut off
      // rather than rounded.
      if (at - first < 9) {
        // Each digit is scaled by its place: in ".25" the 2 adds 200000000 and the 5 adds
        // 50000000.
        std::uint32_t scale = 1;
        for (std::size_t k = at - first + 1; k < 9; ++k) scale *= 10;
        d.nanosecond += static_cast<std::uint32_t>(t[at] - '0') * scale;
      }
      ++at;
    }
    if (at == first) return std::nullopt;
  }
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    const bool negative = t[at] == '-';
    const auto oh = number(t, at + 1, 2);
    // The size test must come before t[at + 3], because the hour digits may be the last characters
    // of the text.
    if (!oh || *oh > 23 || at + 3 >= t.size() || t[at + 3] != ':') return std::nullopt;
    const auto om = number(t, at + 4, 2);
    if (!om || *om > 59) return std::nullopt;
    // The sign covers hours and minutes together: -05:30 gives -330. Both +00:00 and -00:00 give
    // 0, the same as Z.
    d.offset_minutes = (negative ? -1 : 1) * (*oh * 60 + *om);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  if (d.second == 60) {
    // Taking the offset away gives the UTC minute of the day. 00:59:60+01:00 gives 59 - 60 = -1,
    // which wraps to 1439, or 23:59, and is accepted. The second modulo is needed because % keeps
    // the sign of a negative operand.
    int utc = d.hour * 60 + d.minute - d.offset_minutes;
    utc = ((utc % 1440) + 1440) % 1440;
    if (utc != 23 * 60 + 59) return std::nullopt;
  }
  return d;
}

std::string two(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

std::string canonical(const DateTime& d) {
  std::string out = two(d.year / 100) + two(d.year % 100) + "-" + two(d.month) + "-" + two(d.day) + "T" + two(d.hour) +
                    ":" + two(d.minute) + ":" + two(d.second);
  std::string fraction = std::to_string(d.nanosecond);
  // Zeros go on the left, so 250 becomes ".000000250". A value of ten digits would make the count
  // wrap around, which is why the target checks the range before it calls this.
  out += "." + std::string(9 - fraction.size(), '0') + fraction;
  if (d.offset_minutes == 0) return out + "Z";
  // Division and remainder work on the magnitude, so -330 is written "-05:30" with no sign inside
  // the digits.
  const int offset = d.offset_minutes < 0 ? -d.offset_minutes : d.offset_minutes;
  return out + (d.offset_minutes < 0 ? "-" : "+") + two(offset / 60) + ":" + two(offset % 60);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto parsed = vesprin::updater::parse_rfc3339(text);
  const auto again = vesprin::updater::parse_rfc3339(text);
  const auto expected = model(text);
  FUZZ_CHECK(parsed.has_value() == again.has_value());
  FUZZ_CHECK(parsed.has_value() == expected.has_value());
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().message.empty() && parsed.error() == again.error());
    return 0;
  }
  const DateTime& d = *parsed;
  FUZZ_CHECK(d == *expected && d == *again);
  FUZZ_CHECK(d.year >= 0 && d.year <= 9999);
  FUZZ_CHECK(d.month >= 1 && d.month <= 12);
  FUZZ_CHECK(d.day >= 1 && d.day <= month_days(d.year, d.month));
  FUZZ_CHECK(d.hour >= 0 && d.hour <= 23 && d.minute >= 0 && d.minute <= 59);
  FUZZ_CHECK(d.second >= 0 && d.second <= 60);
  FUZZ_CHECK(d.nanosecond < 1'000'000'000u);
  FUZZ_CHECK(d.offset_minutes > -24 * 60 && d.offset_minutes < 24 * 60);
  const auto reread = vesprin::updater::parse_rfc3339(canonical(d));
  FUZZ_CHECK(reread.has_value() && *reread == d);
  return 0;
}
