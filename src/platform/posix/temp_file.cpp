#include "platform/temp_file.hpp"
#include "platform/os_error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vesprin::platform {

std::expected<TempFile, CreateFileError> create_new_file(const std::filesystem::path& folder, std::string_view name) {
  std::filesystem::path path = folder / std::filesystem::path(std::string(name));
  // O_EXCL also refuses a symbolic link at the name, dangling or not.
  // Mode 0600: the installer is the user's own download and no other account
  // needs to read it; close-on-exec keeps it out of the started installer.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int code = errno;
    return fail(code == EEXIST ? CreateFileErrorKind::name_exists : CreateFileErrorKind::other, os_error_text(code));
  }
  return TempFile(fd, std::move(path));
}

Expected<void> TempFile::write_all(std::span<const std::uint8_t> bytes) {
  const int fd = static_cast<int>(handle_);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

Expected<void> TempFile::keep() {
  // POSIX has no temporary-file mark: a file stays until it is deleted.
  kept_ = true;
  return {};
}

void TempFile::close() {
  if (handle_ != NO_HANDLE) {
    ::close(static_cast<int>(handle_));
    handle_ = NO_HANDLE;
    if (!kept_) ::unlink(path_.c_str());
  }
}

}  // namespace vesprin::platform
