// A new file in a given folder, created exclusively and deleted again unless
// it is kept: how the downloaded installer reaches the disk.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vesprin::platform {

class TempFile;

// Why a file could not be created: its name is taken (another name may
// do), or anything else.
enum class CreateFileErrorKind : std::uint8_t { other, name_exists };

// The operating system's text (os_error_text) and its kind.
using CreateFileError = KindError<CreateFileErrorKind>;

// Creates `folder / name`, never opening an existing file (an existing
// name, also a symbolic link, fails with name_exists), for reading and
// writing, readable only by the current user on POSIX, and on Windows
// shared for reading, writing and deleting and marked as a temporary file.
[[nodiscard]] std::expected<TempFile, CreateFileError> create_new_file(const std::filesystem::path& folder,
                                                                       std::string_view name);

// Tries names from `next_name` in `folder` until one is free, at most
// `max_attempts` times. Failures: "too many temporary files exist" when
// every name was taken, the error of `next_name` when it could not draw a
// name, else the operating system's text, " at path " and the path that
// could not be created.
[[nodiscard]] Expected<TempFile> create_file_with_new_name(const std::filesystem::path& folder,
                                                           const std::function<Expected<std::string>()>& next_name,
                                                           std::uint32_t max_attempts = 65536);

class TempFile {
 public:
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Closes the file and, unless it was kept, deletes it.
  ~TempFile();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // Writes all of `bytes` at the current position. Failure: the operating
  // system's text; the file is then still there (close() or the destructor
  // removes it).
  [[nodiscard]] Expected<void> write_all(std::span<const std::uint8_t> bytes);

  // Turns the file into an ordinary one that outlives this object and the
  // process (on Windows: the temporary-file attribute is replaced by the
  // normal one). Failure: the operating system's text, the file unchanged.
  [[nodiscard]] Expected<void> keep();

  // Closes the file; a kept file stays, any other is deleted.
  void close();

 private:
  friend std::expected<TempFile, CreateFileError> create_new_file(const std::filesystem::path&, std::string_view);
  TempFile(std::intptr_t handle, std::filesystem::path path);

  static constexpr std::intptr_t NO_HANDLE = -1;
  std::intptr_t handle_ = NO_HANDLE;  // a file descriptor on POSIX, a HANDLE on Windows
  std::filesystem::path path_;
  bool kept_ = false;
};

}  // namespace vesprin::platform
