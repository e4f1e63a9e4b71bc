/*
 * Reads the manifest's `rollout` object and decides whether a machine is offered the release yet.
 * read_rollout checks the set of keys first and the values afterwards. rollout_place gives a
 * machine a fixed place for a version, and rollout_offers compares that place with the share
 * released at a given time, so a growing share keeps those it already reached.
 */
#include "updater/release/rollout.hpp"

#include <array>

#include "json/decode.hpp"
#include "updater/release/rfc3339.hpp"
#include "updater/signing/digest.hpp"

namespace vesprin::updater {
namespace {

// check_keys refers to these by position, so their order matters.
constexpr std::array<std::string_view, 3> ROLLOUT_KEYS = {"percent", "start", "hours"};

// The JSON value as the messages show it: integer `1`, string "x", map, ...
std::string shown(const json::Value& value) { return json::describe_unexpected(value); }

Expected<std::uint32_t> read_integer(const json::Value& value) {
  auto number = json::Decoder<std::uint32_t>::decode(value, json::Context());
  if (!number) return fail(std::move(number.error().message));
  return *number;
}

Expected<std::uint32_t> read_percent(const json::Value& value) {
  // The integer reader's own message is replaced, so a wrong type and a value over 100 read the
  // same.
  auto percent = read_integer(value);
  if (!percent || *percent > 100) {
    return fail("invalid value for `rollout.percent`: " + shown(value) + ", expected an integer from 0 to 100");
  }
  return percent;
}

Expected<std::chrono::sys_seconds> read_start(const json::Value& value) {
  if (value.kind != json::Kind::String) {
    return fail("invalid value for `rollout.start`: " + shown(value) + ", expected an RFC 3339 date-time");
  }
  auto time = parse_rfc3339(value.text);
  if (!time) return fail("invalid value for `rollout.start`: " + time.error().message);
  return to_sys_seconds(*time);
}

Expected<std::uint32_t> read_hours(const json::Value& value) {
  auto hours = read_integer(value);
  // Zero is refused because a span of no length would make rollout_offers compare 0 < 0 and offer
  // the release to nobody.
  if (!hours || *hours == 0) {
    return fail("invalid value for `rollout.hours`: " + shown(value) + ", expected a positive integer");
  }
  return hours;
}

// Each listed key at most once, no other key.
Expected<void> check_keys(const json::Value& value) {
  std::array<bool, ROLLOUT_KEYS.size()> seen{};
  for (const json::Member& member : value.members) {
    std::size_t i = 0;
    while (i < ROLLOUT_KEYS.size() && member.key != ROLLOUT_KEYS[i]) ++i;
    if (i == ROLLOUT_KEYS.size()) {
      return fail("unknown field `" + member.key + "` in `rollout`, expected `percent`, `start` or `hours`");
    }
    if (seen[i]) return fail("duplicate field `" + member.key + "` in `rollout`");
    seen[i] = true;
  }
  if (!seen[0]) return fail("missing field `percent` in `rollout`");
  // Hours without a start would have no moment to count from.
  if (seen[2] && !seen[1]) return fail("`rollout.hours` needs `rollout.start`, the time the share starts growing");
  return {};
}

}  // namespace

Expected<Rollout> read_rollout(const json::Value& value) {
  if (value.kind != json::Kind::Object) {
    return fail("invalid value for `rollout`: " + shown(value) + ", expected an object with `percent`");
  }
  // Must come before the loop, whose last branch takes any remaining key for `hours`.
  if (auto keys = check_keys(value); !keys) return pass_up(keys);
  Rollout rollout;
  for (const json::Member& member : value.members) {
    if (member.key == "percent") {
      auto percent = read_percent(member.value);
      if (!percent) return pass_up(percent);
      rollout.percent = *percent;
    } else if (member.key == "start") {
      auto start = read_start(member.value);
      if (!start) return pass_up(start);
      rollout.start = *start;
    } else {
      auto hours = read_hours(member.value);
      if (!hours) return pass_up(hours);
      rollout.hours = *hours;
    }
  }
  return rollout;
}

bool rollout_offers(const Rollout& rollout, std::chrono::sys_seconds now, unsigned place) {
  const std::int64_t percent = rollout.percent;
  // Places count from 0, so a percentage of 0 reaches nobody and 100 reaches places 0 to 99.
  if (!rollout.start) return place < percent;
  if (now < *rollout.start) return false;
  if (!rollout.hours) return place < percent;
  // share(now) = percent * elapsed / span, compared without division.
  const std::int64_t span = std::int64_t{*rollout.hours} * 3600;
  // Capped at the span, so the share stops growing at `percent`. With 50 percent over 10 hours the
  // span is 36000; after 9000 seconds place 12 is offered the release (432000 < 450000) and place
  // 13 is not (468000).
  const std::int64_t elapsed = std::min<std::int64_t>((now - *rollout.start).count(), span);
  return std::int64_t{place} * span < percent * elapsed;
}

unsigned rollout_place(const Expected<std::string>& machine_id, std::string_view version) {
  // Without a machine id there is nothing to hash, so the machine takes the shared fallback place
  // instead of failing.
  if (!machine_id) return LAST_ROLLOUT_PLACE;
  std::string input = "vesprin-rollout";
  // The zero bytes separate the parts; without them version "1.1" with id "2x" would hash like
  // "1.12" with id "x". Hashing the version too lets a machine's place differ between releases.
  input += '\0';
  input += version;
  input += '\0';
  input += *machine_id;
  const std::array<std::uint8_t, 32> hash = blake2b_256(input);
  std::uint64_t number = 0;
  // Takes the first eight hash bytes as a little-endian number, independent of the processor's
  // byte order. Changing this or the input would reshuffle the places.
  for (int i = 7; i >= 0; --i) number = (number << 8) | hash[static_cast<std::size_t>(i)];
  return static_cast<unsigned>(number % 100);
}

}  // namespace vesprin::updater
