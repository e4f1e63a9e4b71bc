// Opening a file by its path, the system's way, for read_file. C's stdio
// rather than a file stream: a stream sets up the C++ locale, whose code
// (most of a megabyte in the statically linked Windows program) would
// otherwise be loaded at every start for the two files read then.
#pragma once
#include <cstdio>
#include <filesystem>

namespace vesprin {

// The file opened for reading its bytes; nullptr when it can't be opened.
[[nodiscard]] std::FILE* open_file_for_reading(const std::filesystem::path& path);

}  // namespace vesprin
