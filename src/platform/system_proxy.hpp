// The proxy that the user's system settings choose for one request. On
// Windows these are the Internet settings of the current user, read and
// applied by WinHTTP's own functions: automatic detection (WPAD) and a
// configuration script (PAC) first, as Windows tries them, then the fixed
// proxy with its bypass list. POSIX systems have no such settings here:
// the answer is always a direct connection (libcurl reads the usual
// environment variables by itself).
//
// The rules for Windows' proxy and bypass lists are plain text functions,
// the same on every system.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vesprin::platform {

// One request as the proxy lookup needs it.
struct ProxyTarget {
  std::string url;     // the whole address, for a configuration script
  std::string scheme;  // "https", "http" (lower case)
  std::string host;    // the host name or address, without port or brackets
};

// The proxy for `target`, as a URL libcurl takes ("http://host:port",
// "socks4://host:port"), or nothing for a direct connection. Asking the
// network for a configuration script (automatic detection, downloading the
// script) takes at most about `time_limit` in each of its steps. Settings
// that cannot be read, and scripts that cannot be found or run, count as
// not set; a lookup never fails.
[[nodiscard]] std::optional<std::string> system_proxy(const ProxyTarget& target, std::chrono::milliseconds time_limit);

// The proxy that a Windows proxy list names for a scheme. The list holds
// entries separated by ";" or white space, each "[scheme=][scheme://]host[:port]":
// an entry for `scheme` wins over one without "scheme=", which serves every
// scheme; a "socks=" entry serves when neither exists. The port defaults to
// 80 (1080 for SOCKS). Nothing when no entry serves `scheme`.
[[nodiscard]] std::optional<std::string> proxy_from_list(std::string_view list, std::string_view scheme);

// Whether a Windows bypass list sends `host` past the proxy. Entries are
// separated by ";", "," or white space and compared without regard to case:
// "<local>" matches every host name without a dot; any other entry is a
// host pattern in which "*" stands for any run of characters, optionally
// with a "scheme://" in front (then only for that scheme) and a ":port"
// behind (ignored).
[[nodiscard]] bool bypasses_proxy(std::string_view bypass_list, std::string_view scheme, std::string_view host);

}  // namespace vesprin::platform
