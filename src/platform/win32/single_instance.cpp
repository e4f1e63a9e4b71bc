#include "platform/single_instance.hpp"

#include <optional>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/last_error.hpp"
#include "platform/win32/utf16.hpp"

namespace vesprin::platform {

struct SingleInstance::State {
  // The first start's mutex, held for the rest of the process's life (the
  // system lets go of it when the process ends); none in a later start.
  win32::Handle mutex;
};

namespace {

using win32::last_error_text;

// A path as one text for every way of writing the same file: short 8.3
// names made long, then letters in capitals (NTFS compares names without
// regard to case).
std::wstring normalised(const std::wstring& path) {
  std::wstring text = path;
  if (const DWORD needed = GetLongPathNameW(path.c_str(), nullptr, 0); needed > 0) {
    std::wstring long_path(needed, L'\0');
    const DWORD length = GetLongPathNameW(path.c_str(), long_path.data(), needed);
    if (length > 0 && length < needed) text = long_path.substr(0, length);
  }
  std::wstring upper(text.size(), L'\0');
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()),
                                   upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length > 0) text = upper.substr(0, static_cast<std::size_t>(length));
  return text;
}

// The full path of the program that process `id` runs, if it may be asked.
std::optional<std::wstring> program_of(DWORD id) {
  const win32::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (!process.valid()) return std::nullopt;
  std::vector<wchar_t> buffer(32768);
  DWORD size = static_cast<DWORD>(buffer.size());
  if (QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size) == 0) return std::nullopt;
  return std::wstring(buffer.data(), size);
}

// What the search through the top-level windows looks for, and finds.
struct WindowSearch {
  std::wstring title;
  std::string claim_name;  // of this program
  DWORD own_process = 0;
  HWND found = nullptr;
};

BOOL CALLBACK look_at_window(HWND window, LPARAM search_address) {
  auto& search = *reinterpret_cast<WindowSearch*>(search_address);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == search.own_process) return TRUE;
  const int length = GetWindowTextLengthW(window);
  if (length != static_cast<int>(search.title.size())) return TRUE;
  std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), length + 1)));
  if (title != search.title) return TRUE;
  const auto program = program_of(process);
  if (!program || single_instance_name(*program) != search.claim_name) return TRUE;
  search.found = window;
  return FALSE;
}

// How long a later start looks for the first start's window: long enough
// for a first start that is still opening it.
constexpr int WINDOW_SEARCH_TRIES = 60;
constexpr DWORD WINDOW_SEARCH_PAUSE_MS = 100;

// The first start's window, waited for while it may still be opening,
// restored when it is minimised, brought to the front. The process the user
// has just started may set the foreground window. False when no window of
// this program appeared: the name is held by something else.
bool bring_first_forward(std::string_view window_title, const std::string& claim_name) {
  WindowSearch search;
  search.title = win32::widen(window_title).value_or(L"");
  search.claim_name = claim_name;
  search.own_process = GetCurrentProcessId();
  for (int tries = 0; search.found == nullptr; ++tries) {
    if (tries > 0) {
      if (tries >= WINDOW_SEARCH_TRIES) return false;
      Sleep(WINDOW_SEARCH_PAUSE_MS);
    }
    EnumWindows(&look_at_window, reinterpret_cast<LPARAM>(&search));
  }
  if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
  SetForegroundWindow(search.found);
  return true;
}

}  // namespace

bool SingleInstance::first() const { return state_ && state_->mutex.valid(); }

void SingleInstance::on_bring_forward(std::function<void()>) {
  // A later start brings the window forward itself.
}

std::string single_instance_name(const std::filesystem::path& program) {
  // "Local\": one claim per user session.
  return "Local\\vesprin-launcher-" + path_digest(win32::narrow_lossy(normalised(program.native())));
}

Expected<SingleInstance> claim_single_instance(std::string_view window_title) {
  const auto program = executable_path();
  if (!program) return pass_up(program);
  const std::string name = single_instance_name(*program);
  const auto wide_name = win32::widen(name);
  if (!wide_name) return fail(os_error_text(ERROR_NO_UNICODE_TRANSLATION));
  // Not inheritable: no program the launcher starts holds the claim after
  // the launcher has ended. A name taken by an object of another kind fails
  // here, and the launcher runs without the claim.
  SetLastError(ERROR_SUCCESS);
  auto state = std::make_shared<SingleInstance::State>();
  state->mutex = win32::Handle(CreateMutexW(nullptr, FALSE, wide_name->c_str()));
  if (!state->mutex.valid()) return fail(last_error_text());
  if (GetLastError() != ERROR_ALREADY_EXISTS) return SingleInstance(std::move(state));
  // The name alone proves nothing: any program may make it. This start
  // ends only when it found a launcher's window and brought it forward;
  // otherwise it runs (keeping the object open, so that its own window is
  // what later starts look for).
  if (!bring_first_forward(window_title, name)) return SingleInstance(std::move(state));
  return SingleInstance(std::make_shared<SingleInstance::State>());
}

}  // namespace vesprin::platform
