// A cryptographic hash of bytes, for uses that need an even spread that no
// one can steer rather than a signature (a staged release's machine place).
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace vesprin::updater {

// BLAKE2b with a 32-byte result and no key.
[[nodiscard]] std::array<std::uint8_t, 32> blake2b_256(std::string_view bytes);

}  // namespace vesprin::updater
