#include "platform/temp_file.hpp"

#include <utility>

#include "platform/os_error.hpp"
#include "platform/win32/last_error.hpp"
#include "platform/win32/utf16.hpp"

namespace vesprin::platform {
namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

using win32::last_error_text;

}  // namespace

std::expected<TempFile, CreateFileError> create_new_file(const std::filesystem::path& folder, std::string_view name) {
  // The system reads a name only up to a NUL, which would create another,
  // shorter one; text that is not UTF-8 has no UTF-16 form.
  if (name.find('\0') != std::string_view::npos)
    return fail(CreateFileErrorKind::other, os_error_text(ERROR_INVALID_NAME));
  const auto wide_name = win32::widen(name);
  if (!wide_name) return fail(CreateFileErrorKind::other, os_error_text(ERROR_NO_UNICODE_TRANSLATION));
  std::filesystem::path path = folder / *wide_name;
  // CREATE_NEW never opens what is there already, a link included. Shared
  // for reading, writing and deleting, so that a scanner holding it open
  // does not stop the installer; not inheritable, so that no started
  // program holds it. The temporary attribute keeps it in the cache until
  // it is kept.
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    const bool taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    return fail(taken ? CreateFileErrorKind::name_exists : CreateFileErrorKind::other,
                os_error_text(static_cast<int>(code)));
  }
  return TempFile(reinterpret_cast<std::intptr_t>(handle), std::move(path));
}

Expected<void> TempFile::write_all(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t MAX_CHUNK = 1u << 30;
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(bytes.size() < MAX_CHUNK ? bytes.size() : MAX_CHUNK);
    DWORD written = 0;
    if (!WriteFile(as_handle(handle_), bytes.data(), chunk, &written, nullptr)) return fail(last_error_text());
    bytes = bytes.subspan(written);
  }
  return {};
}

Expected<void> TempFile::keep() {
  // Through the open handle, so that it is this file whatever happened to
  // the name meanwhile. Zero times leave the times as they are.
  FILE_BASIC_INFO info{};
  info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(as_handle(handle_), FileBasicInfo, &info, sizeof info))
    return fail(last_error_text());
  kept_ = true;
  return {};
}

void TempFile::close() {
  if (handle_ != NO_HANDLE) {
    CloseHandle(as_handle(handle_));
    handle_ = NO_HANDLE;
    if (!kept_) DeleteFileW(path_.c_str());
  }
}

}  // namespace vesprin::platform
