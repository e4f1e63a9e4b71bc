#include "base/file.hpp"

#include <cstdio>
#include <memory>
#include <new>
#include <system_error>

#include "base/open_file.hpp"

namespace vesprin {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

Expected<std::string> read_file(const std::filesystem::path& path) {
  const auto failure = [&] {
    const std::u8string name = path.u8string();
    return fail("cannot read " + std::string(reinterpret_cast<const char*>(name.data()), name.size()));
  };
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return failure();
  const std::unique_ptr<std::FILE, FileCloser> file(open_file_for_reading(path));
  if (!file) return failure();
  try {
    // The known size in one read: a font file is most of a megabyte, which
    // a piecewise copy takes many milliseconds over. Whatever the size did
    // not tell (a file that grew, a pipe) follows piece by piece.
    std::string bytes;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size < bytes.max_size()) bytes.resize(static_cast<std::size_t>(size));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    char buffer[16384];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get())) bytes.append(buffer, got);
    if (std::ferror(file.get()) || !std::feof(file.get())) return failure();
    return bytes;
  } catch (const std::bad_alloc&) {
    return failure();
  }
}

}  // namespace vesprin
