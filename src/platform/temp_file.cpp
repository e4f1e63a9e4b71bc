#include "platform/temp_file.hpp"

#include <utility>

#include "base/utf8.hpp"
#include "platform/paths.hpp"

namespace vesprin::platform {

Expected<TempFile> create_file_with_new_name(const std::filesystem::path& folder,
                                             const std::function<Expected<std::string>()>& next_name,
                                             std::uint32_t max_attempts) {
  for (std::uint32_t attempt = 0; attempt < max_attempts; ++attempt) {
    const auto drawn = next_name();
    if (!drawn) return pass_up(drawn);
    const std::string& name = *drawn;
    auto file = create_new_file(folder, name);
    if (file) return std::move(*file);
    if (file.error().kind != CreateFileErrorKind::name_exists) {
      // Whatever the name holds, the message shows it: bytes that are not
      // UTF-8 become U+FFFD.
      const auto shown = folder / path_from_utf8(utf8::decode_lossy(name));
      return fail(file.error().message + " at path " + path_to_utf8(shown));
    }
  }
  return fail("too many temporary files exist");
}

TempFile::TempFile(std::intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}

// The source is left without a handle and marked as kept, so its destructor does not touch the
// file that now belongs here.
TempFile::TempFile(TempFile&& other) noexcept
    : handle_(std::exchange(other.handle_, NO_HANDLE)),
      path_(std::move(other.path_)),
      kept_(std::exchange(other.kept_, true)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // The file held so far must be closed first, while path_ and kept_ still describe it and
    // decide whether it is deleted.
    close();
    handle_ = std::exchange(other.handle_, NO_HANDLE);
    path_ = std::move(other.path_);
    kept_ = std::exchange(other.kept_, true);
  }
  return *this;
}

TempFile::~TempFile() { close(); }

}  // namespace vesprin::platform
