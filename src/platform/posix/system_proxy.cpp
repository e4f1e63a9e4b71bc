#include "platform/system_proxy.hpp"

namespace vesprin::platform {

std::optional<std::string> system_proxy(const ProxyTarget&, std::chrono::milliseconds) {
  // No system settings beyond the environment, which libcurl reads itself.
  return std::nullopt;
}

}  // namespace vesprin::platform
