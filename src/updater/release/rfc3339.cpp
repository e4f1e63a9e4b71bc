/*
 * Reads a date-time strictly from left to right with a Cursor, stopping at the first part that
 * does not fit, and converts the result to a UTC instant. Each number is range-checked as soon as
 * it is read, except that a second of 60 is judged at the end, when the offset is known.
 * to_sys_seconds expects fields that have passed these checks.
 */
#include "updater/release/rfc3339.hpp"

#include <string>

#include "base/text.hpp"

namespace vesprin::updater {
namespace {

using text::is_digit;

// 2000 is a leap year, 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must already be within 1 to 12, as it indexes the table.
int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return days[month - 1];
}

// A forward-only reading position in the text. A failed read leaves the position where it was, and
// the position never passes the end.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  // The '\0' at the end matches no digit, sign or letter, so callers can test the next character
  // without checking for the end.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  // Exactly `count` digits as a number, or -1.
  int digits(std::size_t count) {
    if (text_.size() - pos_ < count) return -1;
    const auto n = text::decimal_number(text_.substr(pos_, count));
    if (!n) return -1;
    pos_ += count;
    return static_cast<int>(*n);
  }

  bool literal(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  // `upper` must be a capital ASCII letter, since the lower-case form is computed from it.
  bool literal_ignoring_case(char upper) {
    if (peek() != upper && peek() != static_cast<char>(upper - 'A' + 'a')) return false;
    ++pos_;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::unexpected<Error> bad(std::string_view component) {
  return fail("the '" + std::string(component) + "' component could not be parsed");
}

std::unexpected<Error> out_of_range(std::string_view component) {
  return fail("the '" + std::string(component) + "' component is out of range");
}

std::unexpected<Error> expected_literal(std::string_view what) {
  return fail("a character literal was not valid: expected " + std::string(what));
}

}  // namespace

Expected<DateTime> parse_rfc3339(std::string_view text) {
  Cursor in(text);
  DateTime t;

  if ((t.year = in.digits(4)) < 0) return bad("year");
  if (!in.literal('-')) return expected_literal("'-'");
  if ((t.month = in.digits(2)) < 0) return bad("month");
  if (t.month < 1 || t.month > 12) return out_of_range("month");
  if (!in.literal('-')) return expected_literal("'-'");
  if ((t.day = in.digits(2)) < 0) return bad("day");
  if (t.day < 1 || t.day > days_in_month(t.year, t.month)) return out_of_range("day");

  if (!in.literal_ignoring_case('T')) return expected_literal("'T'");

  if ((t.hour = in.digits(2)) < 0) return bad("hour");
  if (t.hour > 23) return out_of_range("hour");
  if (!in.literal(':')) return expected_literal("':'");
  if ((t.minute = in.digits(2)) < 0) return bad("minute");
  if (t.minute > 59) return out_of_range("minute");
  if (!in.literal(':')) return expected_literal("':'");
  if ((t.second = in.digits(2)) < 0) return bad("second");
  if (t.second > 60) return out_of_range("second");

  if (in.literal('.')) {
    if (!is_digit(in.peek())) return bad("subsecond");
    // The weight of the first fraction digit in nanoseconds: ".25" gives 2 * 100'000'000 + 5 *
    // 10'000'000 = 250'000'000. After nine digits the weight is 0, so further digits are consumed
    // but add nothing.
    std::uint32_t scale = 100'000'000;
    while (is_digit(in.peek())) {
      const int digit = in.digits(1);
      t.nanosecond += static_cast<std::uint32_t>(digit) * scale;
      scale /= 10;
    }
  }

  if (in.literal_ignoring_case('Z')) {
    t.offset_minutes = 0;
  } else if (in.peek() == '+' || in.peek() == '-') {
    // Noted before the sign is consumed by the next line.
    const bool negative = in.peek() == '-';
    in.literal(in.peek());
    const int hours = in.digits(2);
    if (hours < 0) return bad("offset hour");
    if (hours > 23) return out_of_range("offset hour");
    if (!in.literal(':')) return expected_literal("':'");
    const int minutes = in.digits(2);
    if (minutes < 0) return bad("offset minute");
    if (minutes > 59) return out_of_range("offset minute");
    // The sign covers hours and minutes together: "-05:30" becomes -330.
    t.offset_minutes = (negative ? -1 : 1) * (hours * 60 + minutes);
  } else {
    return bad("offset");
  }

  if (!in.at_end()) return fail("unexpected trailing characters");

  // A leap second can only be the last second of a UTC day.
  if (t.second == 60) {
    // Minute of the UTC day. 18:59:60-05:00 gives 1139 + 300 = 1439 and passes. 08:59:60+09:00
    // gives 539 - 540 = -1, which adding 1440 before the second remainder turns into 1439 as well.
    const int utc_minute = ((t.hour * 60 + t.minute - t.offset_minutes) % 1440 + 1440) % 1440;
    if (utc_minute != 23 * 60 + 59) return out_of_range("second");
  }
  return t;
}

std::chrono::sys_seconds to_sys_seconds(const DateTime& time) {
  using namespace std::chrono;
  const sys_days day{year_month_day{year{time.year}, month{static_cast<unsigned>(time.month)},
                                    std::chrono::day{static_cast<unsigned>(time.day)}}};
  // The offset is local time minus UTC, so it is subtracted: 18:00+02:00 is 16:00 UTC.
  return day + hours{time.hour} + minutes{time.minute} + seconds{time.second} - minutes{time.offset_minutes};
}

}  // namespace vesprin::updater
