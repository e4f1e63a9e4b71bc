#include "platform/random.hpp"

#include <sodium.h>

#include "platform/fatal.hpp"

namespace vesprin::platform {

std::uint32_t random_below(std::uint32_t upper_bound) {
  // libsodium draws from the system's source (getrandom, RtlGenRandom) and
  // rejects the biased tail, so every value is equally likely.
  static const bool ready = sodium_init() >= 0;
  if (!ready) fatal("no se pudo iniciar la fuente aleatoria");
  return randombytes_uniform(upper_bound);
}

}  // namespace vesprin::platform
