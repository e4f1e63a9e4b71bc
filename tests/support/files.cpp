/*
 * Reads and writes whole files through binary streams, so that no platform translates line endings
 * and the bytes stay as they are.
 */
#include "support/files.hpp"

#include <fstream>
#include <sstream>

namespace vesprin::test {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace vesprin::test
