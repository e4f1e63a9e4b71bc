// Reading a whole file into memory.
#pragma once
#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace vesprin {

// The file's bytes, read in one go. Fails (with "cannot read {path}") when
// the file cannot be opened or read to its end: missing, a folder, no
// access, an input/output error.
[[nodiscard]] Expected<std::string> read_file(const std::filesystem::path& path);

}  // namespace vesprin
