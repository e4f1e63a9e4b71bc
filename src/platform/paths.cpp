/*
 * Resolves relative paths against the process-wide current directory, and changes that directory.
 */
#include "platform/paths.hpp"

#include <system_error>

#include "platform/os_error.hpp"

namespace vesprin::platform {

Expected<std::filesystem::path> absolute_path(const std::filesystem::path& path) {
  if (path.is_absolute()) return path;
  auto here = current_directory();
  if (!here) return pass_up(here);
  // Joined but not normalized: "../a" from "/x/y" gives "/x/y/../a".
  return *here / path;
}

Expected<void> set_current_directory(const std::filesystem::path& folder) {
  std::error_code error;
  // The error_code overload reports a refusal in `error` instead of throwing.
  std::filesystem::current_path(folder, error);
  if (error) return fail(os_error_text(error.value()));
  return {};
}

}  // namespace vesprin::platform
