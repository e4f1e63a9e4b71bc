#include "updater/http/proxy.hpp"

#include <algorithm>
#include <vector>

#include "platform/paths.hpp"
#include "updater/http/url.hpp"

namespace vesprin::updater {
namespace {

// Whether one of the environment's proxy variables names a proxy for
// `scheme` ("http" or "https"): those libcurl reads, "{scheme}_proxy" (and
// HTTPS_PROXY; libcurl ignores HTTP_PROXY, which a web server's CGI
// environment may set from a request header), then all_proxy and ALL_PROXY.
bool environment_names_proxy(const std::string& scheme) {
  std::vector<std::string> names{scheme + "_proxy"};
  if (scheme == "https") names.push_back("HTTPS_PROXY");
  names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
  return std::ranges::any_of(names, [](const std::string& name) {
    const auto value = platform::environment_variable(name);
    return value && !value->empty();
  });
}

// The request's address as the proxy lookup takes it; nothing for an
// address libcurl cannot parse (the request then fails on its own).
std::optional<platform::ProxyTarget> proxy_target(const std::string& url) {
  auto parts = url_scheme_and_host(url);
  if (!parts) return std::nullopt;
  return platform::ProxyTarget{url, std::move(parts->scheme), std::move(parts->host)};
}

// The longest the system's proxy lookup may take: the shortest of the
// request's limits that apply before the connection stands.
std::chrono::milliseconds proxy_lookup_limit(const HttpOptions& options) {
  std::chrono::milliseconds limit = std::chrono::seconds(30);
  for (const auto& set : {options.total_timeout, options.head_timeout, options.connect_timeout}) {
    if (set) limit = std::min(limit, *set);
  }
  return limit;
}

}  // namespace

std::optional<std::string> chosen_proxy(const std::string& url, const HttpOptions& options) {
  if (!options.system_proxy) return std::nullopt;
  const auto target = proxy_target(url);
  if (!target || environment_names_proxy(target->scheme)) return std::nullopt;
  return options.system_proxy(*target, proxy_lookup_limit(options));
}

}  // namespace vesprin::updater
