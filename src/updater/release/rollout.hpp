// Staged releases: latest.json may offer a release to a share of the
// machines only,
//     "rollout": {"percent": P, "start": "2027-01-02T18:00:00Z", "hours": H}
// with `start` and `hours` optional. The share is P percent at once; with
// `start` and `hours` it grows evenly from 0 at `start` to P at `start`
// plus H hours; with `start` alone it is 0 before `start` and P from then
// on. A machine takes the release when its place, a number from 0 to 99
// hashed from the machine's identifier and the release's version on the
// machine itself, is below the share at the time of the check, by the
// machine's own clock. Nothing about the machine leaves it.
//
// Shares only grow with time, and a machine's place for a release never
// changes, so a machine once offered a release is offered it at every
// later check of the same manifest; the publisher widens, halts (percent
// 0) or ends (no `rollout`) the stages by publishing a new latest.json.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "json/json.hpp"

namespace vesprin::updater {

struct Rollout {
  std::uint32_t percent = 100;  // 0 to 100
  std::optional<std::chrono::sys_seconds> start;
  std::optional<std::uint32_t> hours;  // positive; only with `start`
  friend bool operator==(const Rollout&, const Rollout&) = default;
};

// The place a machine whose identifier cannot be read takes: it is offered
// a staged release only when the share is 100.
inline constexpr unsigned LAST_ROLLOUT_PLACE = 99;

// `rollout`'s value in latest.json: an object with the integer `percent`
// from 0 to 100, and optionally `start` (an RFC 3339 date-time) and
// `hours` (a positive integer), which needs `start`. Anything else is an
// error, so that a rollout this launcher does not understand never
// releases to every machine: another type (null and the array form
// included), a key given twice, a key not listed, a value out of range or
// of another type. Messages carry no position, like the other release
// manifest messages:
//   "invalid value for `rollout`: {value}, expected an object with `percent`"
//   "missing field `percent` in `rollout`"
//   "duplicate field `{key}` in `rollout`"
//   "unknown field `{key}` in `rollout`, expected `percent`, `start` or `hours`"
//   "invalid value for `rollout.percent`: {value}, expected an integer from 0 to 100"
//   "invalid value for `rollout.start`: {date parser's message or value}"
//   "invalid value for `rollout.hours`: {value}, expected a positive integer"
//   "`rollout.hours` needs `rollout.start`, the time the share starts growing"
[[nodiscard]] Expected<Rollout> read_rollout(const json::Value& value);

// Whether the machine at `place` (0 to 99) is offered the release at `now`:
// place < share(now), taken exactly (no rounding).
[[nodiscard]] bool rollout_offers(const Rollout& rollout, std::chrono::sys_seconds now, unsigned place);

// The machine's place for the release of `version` (the normalised version
// text): the first 8 bytes of BLAKE2b-256 over a fixed label, the version
// and the identifier, as a little-endian number, modulo 100. Another
// version gives another, independent place, so that the same machines are
// not always the first. Without an identifier: LAST_ROLLOUT_PLACE.
[[nodiscard]] unsigned rollout_place(const Expected<std::string>& machine_id, std::string_view version);

}  // namespace vesprin::updater
