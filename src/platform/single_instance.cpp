#include "platform/single_instance.hpp"

#include <cstdint>

#include "base/text.hpp"

namespace vesprin::platform {

// A name, not a secret: it only has to differ between the programs of one
// machine.
std::string path_digest(std::string_view normalised_path) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : normalised_path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = text::hex_digit(hash & 0xf);
  return text;
}

}  // namespace vesprin::platform
