// Semantic versions: the parser against the grammar read independently, and
// the order against a reference comparison written from the precedence
// rules. The input holds up to three version texts separated by line feeds.
// Properties: accepted exactly when the grammar allows; an accepted text
// prints back unchanged (the parser is strict, there is nothing to
// normalise) and re-parses to an equal version; errors use the parser's
// documented wording; the order agrees with the reference, is reflexive,
// antisymmetric and transitive, and calls equal only equal versions.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "updater/release/semver.hpp"

namespace {

using vesprin::updater::SemVer;

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Empty parts are kept: "1..2" gives three parts and an empty text gives one empty part, which
// lets callers reject empty segments.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// A decimal number without leading zeros that fits in 64 bits.
std::optional<std::uint64_t> model_number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  // Two numbers of 20 digits without leading zeros compare as text just as they do by value, so
  // this test keeps stoull from throwing out of range.
  if (s.size() > 20 || (s.size() == 20 && s > "18446744073709551615")) return std::nullopt;
  return std::stoull(std::string(s));
}

// On failure `out` may hold the identifiers read so far; model_parse then drops the whole version.
// An empty `s` fails too, so "1.0.0-" is rejected.
bool model_identifiers(std::string_view s, bool pre_release, std::vector<std::string>& out) {
  for (std::string_view part : split(s, '.')) {
    if (part.empty()) return false;
    for (const char c : part) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    // The leading zero rule covers only all-digit pre-release identifiers: "1.0.0-01" is rejected,
    // while "1.0.0-01a" and "1.0.0+01" pass.
    if (pre_release && all_digits(part) && part.size() > 1 && part[0] == '0') return false;
    out.emplace_back(part);
  }
  return true;
}

std::optional<SemVer> model_parse(std::string_view s) {
  SemVer v;
  // Build metadata is cut off before the search for a hyphen, since it may contain hyphens itself:
  // "1.0.0+a-b" has build "a-b" and no pre-release.
  const std::size_t plus = s.find('+');
  if (plus != std::string_view::npos) {
    if (!model_identifiers(s.substr(plus + 1), false, v.build)) return std::nullopt;
    s = s.substr(0, plus);
  }
  // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-a-b" has the
  // single pre-release identifier "a-b".
  const std::size_t minus = s.find('-');
  if (minus != std::string_view::npos) {
    if (!model_identifiers(s.substr(minus + 1), true, v.pre)) return std::nullopt;
    s = s.substr(0, minus);
  }
  const auto core = split(s, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = model_number(core[0]);
  const auto minor = model_number(core[1]);
  const auto patch = model_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

// The last character always stays, so "000" becomes "0" and not an empty text.
std::string_view without_leading_zeros(std::string_view s) {
  while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
  return s;
}

// Digit strings by value, then (for build metadata) by length.
int compare_digits(std::string_view a, std::string_view b, bool length_tiebreak) {
  // The digits are compared as text because identifiers, unlike the three core numbers, have no
  // upper limit and may not fit in 64 bits. Once zeros are stripped, the longer text is the larger
  // number.
  const std::string_view x = without_leading_zeros(a);
  const std::string_view y = without_leading_zeros(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  if (x != y) return x < y ? -1 : 1;
  // Build metadata may carry leading zeros, so "1" and "01" have the same value but are different
  // versions; the shorter is ordered first.
  if (length_tiebreak && a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

// The first differing pair decides. If one list is the beginning of the other, the longer one is
// greater, as in "alpha" before "alpha.1".
int compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b, bool length_tiebreak) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = all_digits(a[i]);
    const bool bn = all_digits(b[i]);
    int c = 0;
    if (an && bn) {
      c = compare_digits(a[i], b[i], length_tiebreak);
    } else if (an || bn) {
      // A numeric identifier comes before one with a letter or hyphen, whatever its value: "999"
      // is lower than "a".
      c = an ? -1 : 1;
    } else if (a[i] != b[i]) {
      c = a[i] < b[i] ? -1 : 1;
    }
    if (c != 0) return c;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

int reference_compare(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release comes before its release, so 1.0.0-rc is lower than 1.0.0. This needs its own
  // test, because compare_lists would put the empty list first.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (const int c = compare_lists(a.pre, b.pre, false); c != 0) return c;
  // Build metadata decides last. Here the empty list does come first, so 1.0.0 is lower than
  // 1.0.0+1.
  return compare_lists(a.build, b.build, true);
}

int sign(std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }

bool is_position(std::string_view s) {
  return s == "major version number" || s == "minor version number" || s == "patch version number" ||
         s == "pre-release identifier" || s == "build metadata";
}

// One of the parser's documented messages.
bool documented_message(std::string_view m) {
  if (m == "empty string, expected a semver version") return true;
  for (std::string_view prefix :
       {"unexpected end of input while parsing ", "invalid leading zero in ", "empty identifier segment in "}) {
    if (m.starts_with(prefix)) return is_position(m.substr(prefix.size()));
  }
  constexpr std::string_view exceeds = " exceeds the largest unsigned 64-bit number";
  if (m.starts_with("value of ") && m.ends_with(exceeds)) {
    return is_position(m.substr(9, m.size() - 9 - exceeds.size()));
  }
  if (m.starts_with("unexpected character '")) {
    for (std::string_view middle : {"' while parsing ", "' after "}) {
      // The prefix is 22 characters long, so `at > 22` demands at least one character between the
      // quotes. Searching from the right keeps quoted text from being taken for the separator.
      const std::size_t at = m.rfind(middle);
      if (at != std::string_view::npos && at > 22 && is_position(m.substr(at + middle.size()))) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzz::as_text(data, size);
  std::vector<SemVer> versions;
  for (int i = 0; i < 3; ++i) {
    std::string_view text;
    // The last round takes all that is left, so further line feeds end up inside the third text
    // and are tested as part of a version.
    if (i < 2) {
      fuzz::split_once(rest, '\n', text, rest);
    } else {
      text = rest;
    }
    const auto version = vesprin::updater::parse_semver(text);
    const auto expected = model_parse(text);
    FUZZ_CHECK(version.has_value() == expected.has_value());
    if (!version) {
      FUZZ_CHECK(documented_message(version.error().message));
    } else {
      FUZZ_CHECK(*version == *expected);
      const std::string printed = version->to_string();
      FUZZ_CHECK(printed == text);
      const auto reparsed = vesprin::updater::parse_semver(printed);
      FUZZ_CHECK(reparsed.has_value() && *reparsed == *version);
      versions.push_back(*version);
    }
    // The test comes after the parse, so an empty input is still tried once, while a line feed at
    // the very end adds no empty version.
    if (rest.empty()) break;
  }

  for (const SemVer& a : versions) {
    FUZZ_CHECK(vesprin::updater::compare_versions(a, a) == std::strong_ordering::equal);
    FUZZ_CHECK(!vesprin::updater::is_newer(a, a));
    // Both loops run over the same list, so each pair is seen in both orders and each version also
    // meets itself.
    for (const SemVer& b : versions) {
      const int c = sign(vesprin::updater::compare_versions(a, b));
      FUZZ_CHECK(c == reference_compare(a, b));
      FUZZ_CHECK(c == -sign(vesprin::updater::compare_versions(b, a)));
      // Equality covers build metadata as well, so 1.0.0+1 and 1.0.0+01 must not compare as equal.
      FUZZ_CHECK((c == 0) == (a == b));
      FUZZ_CHECK(vesprin::updater::is_newer(a, b) == (c > 0));
      for (const SemVer& x : versions) {
        // Transitivity is tested only where a <= b and b <= x hold; the other orders of the three
        // come up as the loops go on.
        if (c <= 0 && sign(vesprin::updater::compare_versions(b, x)) <= 0) {
          FUZZ_CHECK(sign(vesprin::updater::compare_versions(a, x)) <= 0);
        }
      }
    }
  }
  return 0;
}
