/*
 * Picks a proxy out of a Windows proxy list and tests a host against a bypass list. Both public
 * functions cut their list into entries with split and take these apart through split_scheme and
 * split_port. proxy_from_list has proxy_url build the URLs and chooses between them only after the
 * whole list is read, while bypasses_proxy returns at the first entry that matches. No state
 * outlasts a call, and the helpers hand on views into text that their caller must keep alive.
 */
#include "platform/system_proxy.hpp"

#include <array>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "base/text.hpp"

namespace vesprin::platform {
namespace {

// The parts point into `text`, and empty ones are dropped: "a;;b" gives "a" and "b".
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const auto end = text.find_first_of(separators);
    const auto part = text.substr(0, end);
    if (!part.empty()) parts.push_back(part);
    // Without this break, end + 1 would wrap to 0 and the loop would add the last part again
    // without end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

// `text` split at its first "://": the scheme in lower case (empty without
// one) and the rest.
std::pair<std::string, std::string_view> split_scheme(std::string_view text) {
  const auto mark = text.find("://");
  if (mark == std::string_view::npos) return {{}, text};
  return {ascii::to_lower(std::string(text.substr(0, mark))), text.substr(mark + 3)};
}

// "host", "host:port", "[v6]" or "[v6]:port" split into host and port text.
std::pair<std::string_view, std::string_view> split_port(std::string_view authority) {
  // A bracketed address has colons of its own, so the port is looked for only behind the "]":
  // "[::1]:8080" gives "[::1]" and "8080".
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return {authority, {}};
    const auto rest = authority.substr(close + 1);
    return {authority.substr(0, close + 1), rest.starts_with(':') ? rest.substr(1) : std::string_view{}};
  }
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return {authority, {}};
  return {authority.substr(0, colon), authority.substr(colon + 1)};
}

bool is_port(std::string_view text) {
  if (text.size() > 5) return false;
  const auto value = text::decimal_number(text);
  return value && *value >= 1 && *value <= 65535;
}

bool known_proxy_scheme(std::string_view scheme) {
  static constexpr std::array<std::string_view, 6> KNOWN{"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
  for (const auto known : KNOWN) {
    if (scheme == known) return true;
  }
  return false;
}

// One entry's proxy as a URL; `socks` when it came from a "socks=" entry.
// Nothing for an entry that names no usable proxy.
std::optional<std::string> proxy_url(std::string_view value, bool socks) {
  auto [scheme, authority] = split_scheme(value);
  if (scheme.empty()) scheme = socks ? "socks4" : "http";
  if (!known_proxy_scheme(scheme)) return std::nullopt;
  // Cut before the port is split off: "p:8080/" would otherwise yield the port text "8080/".
  if (const auto slash = authority.find('/'); slash != std::string_view::npos) authority = authority.substr(0, slash);
  auto [host, port] = split_port(authority);
  if (host.empty()) return std::nullopt;
  std::string port_text(port);
  if (port_text.empty()) port_text = scheme.starts_with("socks") ? "1080" : scheme == "https" ? "443" : "80";
  if (!is_port(port_text)) return std::nullopt;
  return scheme + "://" + std::string(host) + ":" + port_text;
}

// Whether `text` matches `pattern`, in which "*" stands for any run of
// characters; both already in lower case.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  // The classic two-pointer walk: remember the last "*" and where it began
  // to match, and let it take one more character on a mismatch.
  std::size_t p = 0, t = 0;
  // While `star` is npos no "*" has been passed, so a mismatch is final.
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // With "*ab" against "aab", the second "a" fails against "b", so the "*" takes the first "a"
      // and matching restarts at the second.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::optional<std::string> proxy_from_list(std::string_view list, std::string_view scheme) {
  const std::string wanted = ascii::to_lower(std::string(scheme));
  std::optional<std::string> for_scheme, for_all, socks;
  for (const auto entry : split(list, "; \t\r\n")) {
    const auto equals = entry.find('=');
    const auto mark = entry.find("://");
    if (equals != std::string_view::npos && (mark == std::string_view::npos || equals < mark)) {
      const std::string key = ascii::to_lower(std::string(entry.substr(0, equals)));
      const auto value = entry.substr(equals + 1);
      // An entry that proxy_url refuses leaves its slot empty, so a later one of the same kind can
      // still fill it.
      if (key == wanted && !for_scheme) {
        for_scheme = proxy_url(value, false);
      } else if (key == "socks" && !socks) {
        socks = proxy_url(value, true);
      }
    } else if (!for_all) {
      for_all = proxy_url(entry, false);
    }
  }
  if (for_scheme) return for_scheme;
  if (for_all) return for_all;
  return socks;
}

bool bypasses_proxy(std::string_view bypass_list, std::string_view scheme, std::string_view host) {
  const std::string wanted_scheme = ascii::to_lower(std::string(scheme));
  const std::string wanted_host = ascii::to_lower(std::string(host));
  for (const auto entry : split(bypass_list, ";, \t\r\n")) {
    const std::string lowered = ascii::to_lower(std::string(entry));
    if (lowered == "<local>") {
      // An IPv6 address has no dot either; the colon test keeps it from passing as a local name.
      if (wanted_host.find('.') == std::string::npos && wanted_host.find(':') == std::string::npos) return true;
      continue;
    }
    if (lowered.starts_with('<')) continue;  // other special entries, such as "<-loopback>"
    auto [entry_scheme, pattern] = split_scheme(lowered);
    if (!entry_scheme.empty() && entry_scheme != wanted_scheme) continue;
    pattern = split_port(pattern).first;
    // `host` comes without brackets, so "[::1]:443", by now "[::1]", is compared as "::1".
    if (pattern.starts_with('[') && pattern.ends_with(']')) pattern = pattern.substr(1, pattern.size() - 2);
    if (!pattern.empty() && wildcard_match(pattern, wanted_host)) return true;
  }
  return false;
}

}  // namespace vesprin::platform
