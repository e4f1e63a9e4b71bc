// Where the launcher is and what surrounds it: the executable's path, the
// current directory, the temporary folder and environment variables.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vesprin::platform {

// The full path of the running executable.
[[nodiscard]] Expected<std::filesystem::path> executable_path();

// The process's current directory.
[[nodiscard]] Expected<std::filesystem::path> current_directory();

// Makes `folder` the process's current directory. Fails with the system's
// text.
[[nodiscard]] Expected<void> set_current_directory(const std::filesystem::path& folder);

// `path` as it stands when it is absolute, else taken from the current
// directory. Fails with the system's text when the current directory is
// unknown.
[[nodiscard]] Expected<std::filesystem::path> absolute_path(const std::filesystem::path& path);

// The current user's temporary folder: TMPDIR, else /tmp on POSIX; what
// GetTempPathW reports on Windows. A relative answer is kept relative.
[[nodiscard]] std::filesystem::path temp_directory();

// The value of an environment variable, or nothing when it is unset or not
// valid Unicode.
[[nodiscard]] std::optional<std::string> environment_variable(const std::string& name);

// Paths to and from the UTF-8 text the launcher keeps everywhere else.
// std::filesystem reads and writes a plain std::string in the system's
// narrow encoding, which on Windows is the ANSI code page, not UTF-8; these
// two go through char8_t, which is UTF-8 on every platform.
[[nodiscard]] inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}
[[nodiscard]] inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace vesprin::platform
