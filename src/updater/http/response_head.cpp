/*
 * Reads the text of a response head into values, holding no state between calls. A status line
 * becomes a code and a phrase, any other line a name and value split at the colon, and the
 * collected list is then searched by name. Views returned here point into the caller's text or
 * header list, so they must not outlive it.
 */
#include "updater/http/response_head.hpp"

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace vesprin::updater {

std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (ascii::iequals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t result = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently: after
    // 1844674407370955161 a digit 5 still fits (UINT64_MAX), a 6 is refused.
    if (result > (UINT64_MAX - digit) / 10) return std::nullopt;
    result = result * 10 + digit;
  }
  return result;
}

std::string_view trim_head_line(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

StatusLine parse_status_line(std::string_view line) {
  StatusLine parsed;
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return parsed;
  const std::string_view rest = line.substr(space + 1);
  size_t i = 0;
  // "HTTP/2 200" gives 200 and an empty phrase; without digits the status stays 0, and start_block
  // then asks libcurl.
  for (; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i) {
    parsed.status = parsed.status * 10 + (rest[i] - '0');
  }
  parsed.reason = utf8::decode_lossy(trim_head_line(rest.substr(i)));
  return parsed;
}

std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(line.substr(0, colon)), std::string(trim_head_line(line.substr(colon + 1)))};
}

bool has_location(const HttpHeaders& headers) {
  const auto location = find_header(headers, "Location");
  return location && !trim_head_line(*location).empty();
}

}  // namespace vesprin::updater
