#include "base/file.hpp"

#include <fstream>
#include <new>
#include <system_error>

namespace vesprin {

Expected<std::string> read_file(const std::filesystem::path& path) {
  const auto failure = [&] {
    const std::u8string name = path.u8string();
    return fail("cannot read " + std::string(reinterpret_cast<const char*>(name.data()), name.size()));
  };
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return failure();
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure();
  try {
    // The known size in one read: a font file is most of a megabyte, which
    // a piecewise copy takes many milliseconds over. Whatever the size did
    // not tell (a file that grew, a pipe) follows piece by piece.
    std::string bytes;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size < bytes.max_size()) bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    char buffer[16384];
    while (in && (in.read(buffer, sizeof buffer) || in.gcount() > 0)) {
      bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad() || !in.eof()) return failure();
    return bytes;
  } catch (const std::bad_alloc&) {
    return failure();
  }
}

}  // namespace vesprin
