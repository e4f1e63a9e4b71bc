#include "updater/signing/digest.hpp"

#include <sodium.h>

namespace vesprin::updater {

std::array<std::uint8_t, 32> blake2b_256(std::string_view bytes) {
  // The hash needs none of what sodium_init() prepares, and cannot fail
  // with a valid output size.
  std::array<std::uint8_t, 32> hash{};
  static_assert(crypto_generichash_BYTES_MIN <= 32 && 32 <= crypto_generichash_BYTES_MAX);
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     nullptr, 0);
  return hash;
}

}  // namespace vesprin::updater
