/*
 * Joins a relative path onto the current directory without resolving `..` or checking the target.
 */
#include "platform/paths.hpp"

namespace vesprin::platform {

Expected<std::filesystem::path> absolute_path(const std::filesystem::path& path) {
  if (path.is_absolute()) return path;
  auto here = current_directory();
  if (!here) return pass_up(here);
  return *here / path;
}

}  // namespace vesprin::platform
