// ASCII letter case, for the names and keywords that are compared without
// regard to it (file extensions, header names, process names). Only A to Z
// and a to z change; every other byte, those of multi-byte UTF-8 sequences
// included, stays as it is.
#pragma once
#include <string>
#include <string_view>

namespace vesprin::ascii {

[[nodiscard]] constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

[[nodiscard]] inline std::string to_lower(std::string text) {
  for (char& c : text) c = to_lower(c);
  return text;
}

[[nodiscard]] constexpr bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

}  // namespace vesprin::ascii
