// Small text helpers shared by the parsers and the writers of texts:
// recognising and reading decimal digits, writing hexadecimal ones, joining
// items.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesprin::text {

[[nodiscard]] constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Not empty, and nothing but the digits 0 to 9.
[[nodiscard]] constexpr bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_digit(c); });
}

// How many of the first characters of `s` are digits 0 to 9.
[[nodiscard]] constexpr std::size_t leading_digits(std::string_view s) {
  std::size_t count = 0;
  while (count < s.size() && is_digit(s[count])) ++count;
  return count;
}

// The decimal number `digits` spells: nothing when it is empty, holds
// anything but the digits 0 to 9 (no sign, no blanks) or exceeds the largest
// unsigned 64-bit number. Leading zeros are allowed; callers that forbid
// them check for them first.
[[nodiscard]] constexpr std::optional<std::uint64_t> decimal_number(std::string_view digits) {
  if (!all_digits(digits)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

enum class HexCase { Lower, Upper };

// The hexadecimal digit of the lowest four bits of `value`: 0 to 9, then a
// to f (or A to F).
[[nodiscard]] constexpr char hex_digit(unsigned value, HexCase letters = HexCase::Lower) {
  const unsigned nibble = value & 0xFu;
  if (nibble < 10) return static_cast<char>('0' + nibble);
  return static_cast<char>((letters == HexCase::Lower ? 'a' : 'A') + (nibble - 10));
}

// `items` with `separator` between each two.
[[nodiscard]] inline std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += separator;
    joined += items[i];
  }
  return joined;
}

}  // namespace vesprin::text
