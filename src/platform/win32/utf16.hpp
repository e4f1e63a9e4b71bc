// UTF-8 inside, UTF-16 at every Windows call: the conversions between the
// two, for the win32 implementations only (this header carries Windows types
// and is never included by portable code).
#pragma once
#include "base/win32/windows.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vesprin::platform::win32 {

// Strict: invalid UTF-8 gives nothing (ERROR_NO_UNICODE_TRANSLATION is
// then the matching system error).
[[nodiscard]] std::optional<std::wstring> widen(std::string_view text);

// Strict: unpaired surrogates give nothing.
[[nodiscard]] std::optional<std::string> narrow(std::wstring_view text);

// For texts that are shown, never used as names: unpaired surrogates become
// U+FFFD.
[[nodiscard]] std::string narrow_lossy(std::wstring_view text);

}  // namespace vesprin::platform::win32
