#include "base/open_file.hpp"

namespace vesprin {

// The path's own UTF-16 name: the "A" functions would read it in the ANSI
// code page.
std::FILE* open_file_for_reading(const std::filesystem::path& path) { return _wfopen(path.c_str(), L"rb"); }

}  // namespace vesprin
