#include "platform/system_font.hpp"

#include <shlobj.h>

#include <system_error>

#include "platform/win32/utf16.hpp"

namespace vesprin::platform {
namespace {

constexpr const wchar_t* UI_FONT_FILE = L"segoeui.ttf";

std::optional<std::filesystem::path> known_fonts_folder() {
  wchar_t* folder = nullptr;
  std::optional<std::filesystem::path> result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &folder)) && folder != nullptr)
    result = std::filesystem::path(folder);
  CoTaskMemFree(folder);
  return result;
}

std::optional<std::filesystem::path> windows_fonts_folder() {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  return std::filesystem::path(std::wstring(buffer, length)) / L"Fonts";
}

bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::optional<std::filesystem::path> ui_font_file() {
  for (const auto& folder : {known_fonts_folder(), windows_fonts_folder()}) {
    if (!folder) continue;
    auto file = *folder / UI_FONT_FILE;
    if (is_file(file)) return file;
  }
  return std::nullopt;
}

}  // namespace vesprin::platform
