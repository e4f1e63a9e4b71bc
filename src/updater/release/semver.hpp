// Semantic versions: the strict MAJOR.MINOR.PATCH[-PRE][+BUILD] form, the
// order the update check decides by, and the normalised text.
#pragma once
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vesprin::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, in order
  std::vector<std::string> build;  // build-metadata segments, in order

  // "major.minor.patch", then "-" and the pre-release identifiers, then "+"
  // and the build metadata, each part only when present.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Parses `text` exactly: no surrounding spaces, no prefix, numbers without
// leading zeros that fit in 64 bits. Failure texts:
//   "empty string, expected a semver version"
//   "unexpected end of input while parsing {position}"
//   "unexpected character {'c'} while parsing {position}"
//   "unexpected character {'c'} after {position}"
//   "invalid leading zero in {position}"
//   "value of {position} exceeds the largest unsigned 64-bit number"
//   "empty identifier segment in {position}"
// with {position} one of "major version number", "minor version number",
// "patch version number", "pre-release identifier", "build metadata".
[[nodiscard]] Expected<SemVer> parse_semver(std::string_view text);

// Semantic Versioning 2.0.0 precedence, then the build metadata as a last
// tie-break (none < some; segment by segment: numeric segments by value,
// then length; numeric < alphanumeric; others by bytes; fewer segments
// lower). Equal only when every part is equal.
[[nodiscard]] std::strong_ordering compare_versions(const SemVer& a, const SemVer& b);

// True when `candidate` is strictly greater than `current`.
[[nodiscard]] inline bool is_newer(const SemVer& candidate, const SemVer& current) {
  return compare_versions(candidate, current) == std::strong_ordering::greater;
}

}  // namespace vesprin::updater
