// Small text helpers shared by the parsers and the command lines: joining
// items, trimming blanks, recognising decimal digits.
#pragma once
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vesprin::text {

[[nodiscard]] constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Not empty, and nothing but the digits 0 to 9.
[[nodiscard]] constexpr bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_digit(c); });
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

// `s` without the spaces, tabs, carriage returns and line feeds at either
// end (the blanks around HTTP header fields and at the end of their lines).
[[nodiscard]] constexpr std::string_view trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n";
  const std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace vesprin::text
