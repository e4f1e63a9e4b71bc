#include "platform/random.hpp"
#include "platform/win32/utf16.hpp"  // <windows.h>, which <bcrypt.h> needs first

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace vesprin::platform {

Expected<void> fill_random(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
      return fail(std::string("the system's random source failed: BCryptGenRandom returned ") + code);
    }
    bytes = bytes.subspan(chunk);
  }
  return {};
}

}  // namespace vesprin::platform
