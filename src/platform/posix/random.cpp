/*
 * Fills a buffer from the kernel's random source, retrying interrupted calls.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "base/fatal.hpp"
#include "platform/os_error.hpp"

namespace vesprin::platform {

void fill_random(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t got = ::getrandom(bytes.data(), bytes.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      fatal("no se pudo leer la fuente aleatoria", os_error_text(errno));
    }
    // A large request can come back short, so the loop asks again for the rest.
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
}

}  // namespace vesprin::platform
