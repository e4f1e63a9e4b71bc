/*
 * Looks up fonts by fixed file names and gives the paths of those that exist on this system. The
 * interface font is a single lookup; the fallbacks are the symbol font and then the CJK fonts,
 * with the user's display language first. Both go through system_font(), which has two ways of
 * finding the fonts folder. Nothing is cached, so each call asks the system and the disk again.
 */
#include "platform/system_font.hpp"

#include <shlobj.h>

#include <algorithm>
#include <array>
#include <span>
#include <system_error>
#include <vector>

#include "platform/win32/utf16.hpp"

namespace vesprin::platform {
namespace {

constexpr const wchar_t* UI_FONT_FILE = L"segoeui.ttf";
constexpr const wchar_t* SYMBOL_FONT_FILE = L"seguisym.ttf";

// The CJK fonts Windows ships, newest first within each language. All serve
// as fallbacks, the user's language's first: the others still draw most of
// what those would (shared Han characters, kana), in their own style.
constexpr std::array<const wchar_t*, 3> SIMPLIFIED_CHINESE{L"msyh.ttc", L"simsun.ttc", L"simhei.ttf"};
constexpr std::array<const wchar_t*, 2> TRADITIONAL_CHINESE{L"msjh.ttc", L"mingliu.ttc"};
constexpr std::array<const wchar_t*, 3> JAPANESE{L"YuGothM.ttc", L"meiryo.ttc", L"msgothic.ttc"};
constexpr std::array<const wchar_t*, 2> KOREAN{L"malgun.ttf", L"gulim.ttc"};

// The CJK font files in the order to try them for the user's language.
std::vector<const wchar_t*> cjk_fonts() {
  // The switch below picks a language by its position in this list, so the two must change
  // together.
  std::vector<std::span<const wchar_t* const>> languages{SIMPLIFIED_CHINESE, TRADITIONAL_CHINESE, JAPANESE, KOREAN};
  const LANGID language = GetUserDefaultUILanguage();
  std::size_t first = 0;
  switch (PRIMARYLANGID(language)) {
    case LANG_JAPANESE: first = 2; break;
    case LANG_KOREAN: first = 3; break;
    case LANG_CHINESE: {
      const WORD sub = SUBLANGID(language);
      const bool traditional =
          sub == SUBLANG_CHINESE_TRADITIONAL || sub == SUBLANG_CHINESE_HONGKONG || sub == SUBLANG_CHINESE_MACAU;
      first = traditional ? 1 : 0;
      break;
    }
    default: break;
  }
  // Moves the chosen language to the front and keeps the others in order: with `first` 2,
  // positions 0 1 2 3 become 2 0 1 3.
  std::rotate(languages.begin(), languages.begin() + static_cast<std::ptrdiff_t>(first),
              languages.begin() + static_cast<std::ptrdiff_t>(first) + 1);
  std::vector<const wchar_t*> files;
  for (const auto& language_files : languages) files.insert(files.end(), language_files.begin(), language_files.end());
  return files;
}

std::optional<std::filesystem::path> known_fonts_folder() {
  wchar_t* folder = nullptr;
  std::optional<std::filesystem::path> result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &folder)) && folder != nullptr)
    result = std::filesystem::path(folder);
  // The shell requires this after a failed call too; null is accepted.
  CoTaskMemFree(folder);
  return result;
}

std::optional<std::filesystem::path> windows_fonts_folder() {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
  // A length above MAX_PATH is the size needed, and the buffer then holds no path.
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  return std::filesystem::path(std::wstring(buffer, length)) / L"Fonts";
}

bool is_file(const std::filesystem::path& path) {
  // The error code keeps a missing or unreadable path from throwing.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// `name` in the system fonts folder, if it is there.
std::optional<std::filesystem::path> system_font(const wchar_t* name) {
  // The known folder wins when both hold the file.
  for (const auto& folder : {known_fonts_folder(), windows_fonts_folder()}) {
    if (!folder) continue;
    auto file = *folder / name;
    if (is_file(file)) return file;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> ui_font_file() { return system_font(UI_FONT_FILE); }

// The characters are not matched against the fonts: an empty span gives no faces, any other gives
// every listed font that is found.
std::vector<FontFace> fallback_fonts(std::span<const char32_t> characters) {
  std::vector<FontFace> faces;
  if (characters.empty()) return faces;
  std::vector<const wchar_t*> names{SYMBOL_FONT_FILE};
  const auto cjk = cjk_fonts();
  names.insert(names.end(), cjk.begin(), cjk.end());
  for (const wchar_t* name : names) {
    if (auto file = system_font(name)) faces.push_back(FontFace{std::move(*file), 0});
  }
  return faces;
}

}  // namespace vesprin::platform
