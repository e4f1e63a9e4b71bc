/*
 * Fills a buffer from the kernel's random source, looping until no byte is left.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace vesprin::platform {

Expected<void> fill_random(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t got = ::getrandom(bytes.data(), bytes.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("the system's random source failed: " + os_error_text(errno));
    }
    // getrandom may deliver less than asked: after 256 of 300 bytes, the next pass asks for the
    // remaining 44.
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
  return {};
}

}  // namespace vesprin::platform
