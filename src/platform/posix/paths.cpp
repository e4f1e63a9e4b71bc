/*
 * Answers from /proc, the C++ filesystem library and the process environment; errors of the first
 * two become system error text.
 */
#include "platform/paths.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/utf8.hpp"
#include "platform/os_error.hpp"

namespace vesprin::platform {

Expected<std::filesystem::path> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(os_error_text(error.value()));
  return path;
}

Expected<std::filesystem::path> current_directory() {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  if (error) return fail(os_error_text(error.value()));
  return path;
}

std::filesystem::path temp_directory() {
  // An empty TMPDIR counts as unset, since an empty path names no folder.
  if (const char* dir = std::getenv("TMPDIR"); dir != nullptr && *dir != '\0') return dir;
  return "/tmp";
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || !utf8::is_valid(value)) return std::nullopt;
  // Copied at once, because a later setenv may invalidate the pointer getenv returned.
  return std::string(value);
}

}  // namespace vesprin::platform
