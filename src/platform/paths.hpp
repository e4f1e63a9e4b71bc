// Where the launcher is and what surrounds it: the executable's path, the
// current directory, the temporary folder and environment variables.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace vesprin::platform {

// The full path of the running executable.
[[nodiscard]] Expected<std::filesystem::path> executable_path();

// The process's current directory.
[[nodiscard]] Expected<std::filesystem::path> current_directory();

// The current user's temporary folder: TMPDIR, else /tmp on POSIX; what
// GetTempPathW reports on Windows. A relative answer is kept relative.
[[nodiscard]] std::filesystem::path temp_directory();

// The value of an environment variable, or nothing when it is unset or not
// valid Unicode.
[[nodiscard]] std::optional<std::string> environment_variable(const std::string& name);

}  // namespace vesprin::platform
