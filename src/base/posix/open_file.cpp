#include "base/open_file.hpp"

namespace vesprin {

std::FILE* open_file_for_reading(const std::filesystem::path& path) { return std::fopen(path.c_str(), "rb"); }

}  // namespace vesprin
