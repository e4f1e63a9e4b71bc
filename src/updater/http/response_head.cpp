/*
 * Splits the raw lines of a response head into status, reason and name/value pairs, and looks
 * headers up in the result. Nothing is stored here, and find_header and trim_head_line return
 * views into their argument, which must outlive them.
 */
#include "updater/http/response_head.hpp"

#include "base/ascii.hpp"
#include "base/text.hpp"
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
  return text::decimal_number(value);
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
  // At most three digits count: "HTTP/1.1 404 Not Found" gives 404 and "Not Found". Without digits
  // the status is 0, and start_block then asks libcurl for the code.
  const std::size_t digits = text::leading_digits(rest.substr(0, 3));
  parsed.status = static_cast<int>(text::decimal_number(rest.substr(0, digits)).value_or(0));
  parsed.reason = utf8::decode_lossy(trim_head_line(rest.substr(digits)));
  return parsed;
}

std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(line.substr(0, colon)), std::string(trim_head_line(line.substr(colon + 1)))};
}

bool has_location(const HttpHeaders& headers) {
  // If the first Location is blank, a later one is not considered.
  const auto location = find_header(headers, "Location");
  return location && !trim_head_line(*location).empty();
}

}  // namespace vesprin::updater
