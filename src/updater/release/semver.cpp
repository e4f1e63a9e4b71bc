#include "updater/release/semver.hpp"

#include <cstddef>
#include <utility>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace vesprin::updater {
namespace {

// Names the part being read. It words the error messages and also turns on the leading-zero rule
// for pre-release identifiers.
enum class Position { Major, Minor, Patch, Pre, Build };

std::string position_name(Position position) {
  switch (position) {
    case Position::Major: return "major version number";
    case Position::Minor: return "minor version number";
    case Position::Patch: return "patch version number";
    case Position::Pre: return "pre-release identifier";
    case Position::Build: return "build metadata";
  }
  return {};
}

std::string hex(std::uint32_t value) {
  std::string out;
  do {
    out.insert(out.begin(), text::hex_digit(value));
    value >>= 4;
  } while (value != 0);
  return out;
}

// The first character of `rest` (a whole UTF-8 sequence; an invalid one
// stands for U+FFFD) in single quotes, with quotes, backslashes and control
// characters escaped so that the message stays on one readable line.
std::string quoted_first_char(std::string_view rest) {
  // `rest` must not be empty, because front() is called below; the callers test for the end of
  // input first.
  const std::string_view character = utf8::first_character(rest);
  std::string body;
  if (character.size() > 1) {
    body = std::string(character);
  } else {
    const auto lead = static_cast<unsigned char>(character.front());
    switch (lead) {
      case '\'': body = "\\'"; break;
      case '\\': body = "\\\\"; break;
      case '\n': body = "\\n"; break;
      case '\r': body = "\\r"; break;
      case '\t': body = "\\t"; break;
      case '\0': body = "\\0"; break;
      default:
        if (lead < 0x20 || lead == 0x7F) {
          body = "\\u{" + hex(lead) + "}";
        } else {
          body = std::string(1, static_cast<char>(lead));
        }
    }
  }
  return "'" + body + "'";
}

std::unexpected<Error> unexpected_end(Position p) {
  return fail("unexpected end of input while parsing " + position_name(p));
}
std::unexpected<Error> unexpected_char(Position p, std::string_view rest) {
  return fail("unexpected character " + quoted_first_char(rest) + " while parsing " + position_name(p));
}
std::unexpected<Error> unexpected_char_after(Position p, std::string_view rest) {
  return fail("unexpected character " + quoted_first_char(rest) + " after " + position_name(p));
}
std::unexpected<Error> leading_zero(Position p) { return fail("invalid leading zero in " + position_name(p)); }
std::unexpected<Error> overflow(Position p) {
  return fail("value of " + position_name(p) + " exceeds the largest unsigned 64-bit number");
}
std::unexpected<Error> empty_segment(Position p) { return fail("empty identifier segment in " + position_name(p)); }

using text::all_digits;
using text::is_digit;

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

// A number at the start of `text`; `text` is advanced past it.
Expected<std::uint64_t> numeric_part(std::string_view& text, Position position) {
  const std::size_t length = text::leading_digits(text);
  if (length == 0) {
    if (text.empty()) return unexpected_end(position);
    return unexpected_char(position, text);
  }
  if (length > 1 && text.front() == '0') return leading_zero(position);
  const auto value = text::decimal_number(text.substr(0, length));
  if (!value) return overflow(position);
  text.remove_prefix(length);
  return *value;
}

// `position` is the number just read, not the one to come: "1" reports the end of input for the
// major number, and "1x0" reports 'x' after it.
Expected<void> dot(std::string_view& text, Position position) {
  if (text.empty()) return unexpected_end(position);
  if (text.front() != '.') return unexpected_char_after(position, text);
  text.remove_prefix(1);
  return {};
}

// Dot-separated identifiers at the start of `text`, up to the first
// character that can't belong to them; `text` is advanced past them.
Expected<std::vector<std::string>> identifiers(std::string_view& text, Position position) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // Each round reads one identifier and steps over the dot behind it. For "alpha.1+5" it stores
  // "alpha", goes on at offset 6, stores "1" and stops at the "+", leaving "+5" for the caller.
  for (;;) {
    std::size_t end = pos;
    bool has_non_digit = false;
    while (end < text.size() && is_identifier_char(text[end])) {
      if (!is_digit(text[end])) has_non_digit = true;
      ++end;
    }
    const bool at_dot = end < text.size() && text[end] == '.';
    if (end == pos) {
      // Nothing at all (and no dot): the caller reports the empty part.
      if (out.empty() && !at_dot) break;
      // Reached by a leading dot, by two dots in a row as in "alpha..1", and by a dot with no
      // identifier behind it, as in "alpha.".
      return empty_segment(position);
    }
    std::string_view segment = text.substr(pos, end - pos);
    // Applies to all-digit pre-release identifiers only: "0" and "0a" pass and "01" fails, while
    // build metadata may contain "01".
    if (position == Position::Pre && !has_non_digit && segment.size() > 1 && segment.front() == '0') {
      return leading_zero(position);
    }
    out.emplace_back(segment);
    pos = end;
    if (!at_dot) break;
    ++pos;
  }
  text.remove_prefix(pos);
  if (out.empty()) return empty_segment(position);
  return out;
}

// Two digit strings by numeric value, however long they are.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // Without leading zeros the longer string is the larger number, and strings of equal length sort
  // by their characters. "007" against "10" becomes "7" against "10" and ranks lower by length. A
  // string of zeros becomes empty, below every other number.
  auto strip = [](std::string_view s) {
    const auto first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
  };
  const std::string_view x = strip(a);
  const std::string_view y = strip(b);
  if (auto c = x.size() <=> y.size(); c != 0) return c;
  return x.compare(y) <=> 0;
}

// Dot-separated identifiers compared one by one: two all-digit ones by value,
// an all-digit one below any other, others by their bytes; when all shared
// identifiers are equal, fewer identifiers rank lower. Build metadata, unlike
// pre-release identifiers, may have leading zeros, so equal numeric values
// there are told apart by their length.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                         bool numeric_length_tiebreak) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = all_digits(a[i]);
    const bool bn = all_digits(b[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (an && bn) {
      c = compare_numeric(a[i], b[i]);
      // In build metadata "1" and "01" have the same value; the shorter one ranks lower, so that
      // different texts don't compare as equal.
      if (c == 0 && numeric_length_tiebreak) c = a[i].size() <=> b[i].size();
    } else if (an != bn) {
      c = an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      // Byte order puts capitals before small letters, so "Beta" ranks below "alpha".
      c = a[i].compare(b[i]) <=> 0;
    }
    if (c != 0) return c;
  }
  // Reached when one list is the beginning of the other: "alpha" ranks below "alpha.1".
  return a.size() <=> b.size();
}

std::strong_ordering compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // A version without pre-release ranks above one with it.
  if (a.empty() && b.empty()) return std::strong_ordering::equal;
  // Has to be settled here, as compare_identifiers would rank the empty list lower and so put
  // 1.0.0 below 1.0.0-rc.1.
  if (a.empty()) return std::strong_ordering::greater;
  if (b.empty()) return std::strong_ordering::less;
  return compare_identifiers(a, b, false);
}

// Needs no special case for empty lists: having no build metadata ranks below having some, which
// the comparison by count already gives.
std::strong_ordering compare_build(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return compare_identifiers(a, b, true);
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + text::join(pre, ".");
  if (!build.empty()) out += "+" + text::join(build, ".");
  return out;
}

Expected<SemVer> parse_semver(std::string_view text) {
  if (text.empty()) return fail("empty string, expected a semver version");
  SemVer version;
  auto major = numeric_part(text, Position::Major);
  if (!major) return pass_up(major);
  if (auto d = dot(text, Position::Major); !d) return pass_up(d);
  auto minor = numeric_part(text, Position::Minor);
  if (!minor) return pass_up(minor);
  if (auto d = dot(text, Position::Minor); !d) return pass_up(d);
  auto patch = numeric_part(text, Position::Patch);
  if (!patch) return pass_up(patch);
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;

  Position position = Position::Patch;
  if (!text.empty() && text.front() == '-') {
    text.remove_prefix(1);
    position = Position::Pre;
    auto pre = identifiers(text, position);
    if (!pre) return pass_up(pre);
    version.pre = std::move(*pre);
  }
  // Comes after the "-" test because the pre-release part stands first. In "1.0.0+a-b" the hyphen
  // belongs to the build metadata, since identifiers may contain it.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    position = Position::Build;
    auto build = identifiers(text, position);
    if (!build) return pass_up(build);
    version.build = std::move(*build);
  }
  if (!text.empty()) return unexpected_char_after(position, text);
  return version;
}

// Agrees with operator== for parsed versions. In a SemVer filled by hand, pre-release identifiers
// "1" and "01" compare as equal here although the strings differ.
std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (auto c = compare_pre(a.pre, b.pre); c != 0) return c;
  // This last step makes 1.0.0+2 count as newer than 1.0.0+1 in is_newer.
  return compare_build(a.build, b.build);
}

}  // namespace vesprin::updater
