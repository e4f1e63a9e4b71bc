// Addresses as the HTTP client takes them: read by libcurl's URL parser,
// and the check that an address uses TLS.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vesprin::updater {

// `text` parsed as an absolute URL and written back in its normalised form;
// on failure the URL parser's message.
[[nodiscard]] Expected<std::string> parse_url(std::string_view text);

// Whether `url` reads as an absolute URL, of any scheme (also one libcurl
// does not fetch); on failure the URL parser's message ("out of memory"
// when the parser cannot be made). Like parse_url, it fails with the
// loader's message when libcurl cannot be loaded.
[[nodiscard]] Expected<void> check_absolute_url(const std::string& url);

// Whether `url` uses https: its scheme, up to the first colon, is "https"
// in any letter case.
[[nodiscard]] bool is_https_url(std::string_view url);

// The scheme (lower case) and host (an IPv6 address without its brackets)
// of an absolute URL; nothing for one the URL parser refuses.
struct UrlSchemeAndHost {
  std::string scheme;
  std::string host;
};
[[nodiscard]] std::optional<UrlSchemeAndHost> url_scheme_and_host(const std::string& url);

}  // namespace vesprin::updater
