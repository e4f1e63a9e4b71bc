// Reading of RFC 3339 date-times ("2025-01-31T18:00:00Z"), as the release
// manifest's `pub_date` gives them.
#pragma once
#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/error.hpp"

namespace vesprin::updater {

struct DateTime {
  int year = 0;  // 0 to 9999
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;                // 60 only for a leap second at 23:59 UTC
  std::uint32_t nanosecond = 0;  // the fraction, cut after nine digits
  int offset_minutes = 0;        // local time minus UTC

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A full-date, "T", a partial-time with an optional fraction, and "Z" or a
// numeric offset; "T" and "Z" in either case. Calendar checks include leap
// years. Errors name the part that is wrong.
[[nodiscard]] Expected<DateTime> parse_rfc3339(std::string_view text);

// The instant a date-time names, to the second (the fraction is dropped; a
// leap second counts as the first second of the next minute).
[[nodiscard]] std::chrono::sys_seconds to_sys_seconds(const DateTime& time);

}  // namespace vesprin::updater
