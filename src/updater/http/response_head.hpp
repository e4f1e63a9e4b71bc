// A response's head as the HTTP client reads it: the header lines libcurl
// hands over, one by one, and the finished head with its status, reason
// phrase and headers; Content-Length read as a size.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesprin::updater {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name`, compared without regard to
// case.
[[nodiscard]] std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name);

// Content-Length as a size: an optional "+" and decimal digits that fit in
// 64 bits; anything else (signs, exponents, spaces, other characters) gives
// nothing.
[[nodiscard]] std::optional<std::uint64_t> parse_content_length(std::string_view value);

// The final response's head, after redirects.
struct HttpResponseHead {
  int status = 0;
  // The server's phrase when it differs from the standard one for the
  // status, else the standard one, else "<unknown status code>".
  std::string reason;
  HttpHeaders headers;  // in the order received, names as sent
  std::string url;      // the address that gave this response

  // The first header of that name, compared without regard to case.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const {
    return find_header(headers, name);
  }
};

// A line of a head without the spaces and tabs around it (and the line
// break after it).
[[nodiscard]] std::string_view trim_head_line(std::string_view line);

// The status line "HTTP/1.1 404 Not Found" of a header block (trimmed):
// its status, 0 when the line holds none, and the server's phrase as
// UTF-8 (bytes that are not UTF-8 replaced), empty when there is none.
struct StatusLine {
  int status = 0;
  std::string reason;
};
[[nodiscard]] StatusLine parse_status_line(std::string_view line);

// A header line "Name: value" (trimmed): the name as sent and the value
// without the spaces around it; nothing for a line without a colon.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line);

// Whether a block's headers hold a Location that is not blank, so that
// libcurl takes its 3xx response as a redirect.
[[nodiscard]] bool has_location(const HttpHeaders& headers);

}  // namespace vesprin::updater
