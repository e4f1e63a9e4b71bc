// The proxy choice of a request: the environment's proxy variables when
// they name a proxy for its scheme (libcurl applies them itself, with
// no_proxy), otherwise the system's settings for its address, otherwise a
// direct connection.
#pragma once
#include <optional>
#include <string>

#include "updater/http/client.hpp"

namespace vesprin::updater {

// The proxy libcurl is told to use for `url`: nothing when the environment
// names one or the system's settings (`options.system_proxy`) say to
// connect directly.
[[nodiscard]] std::optional<std::string> chosen_proxy(const std::string& url, const HttpOptions& options);

}  // namespace vesprin::updater
