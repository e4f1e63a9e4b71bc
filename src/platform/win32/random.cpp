/*
 * Fills a span with bytes from the system's preferred random generator; a failure goes to fatal(),
 * not to the caller.
 */
#include "platform/random.hpp"
#include "platform/win32/utf16.hpp"  // <windows.h>, which <bcrypt.h> needs first

#include <bcrypt.h>

#include <algorithm>

#include "base/fatal.hpp"

namespace vesprin::platform {

void fill_random(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // The count is a 32-bit ULONG, so 2.5 GiB takes three calls.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) fatal("no se pudo leer la fuente aleatoria", "BCryptGenRandom failed");
    bytes = bytes.subspan(chunk);
  }
}

}  // namespace vesprin::platform
