#include "platform/random.hpp"

#include <array>
#include <bit>

namespace vesprin::platform {

Expected<std::uint32_t> random_below(std::uint32_t upper_bound) {
  // Draws that fall into the incomplete last round of `upper_bound` values
  // are drawn again, so that every result is equally likely.
  const std::uint32_t rejected_below = (0u - upper_bound) % upper_bound;
  for (;;) {
    std::array<std::uint8_t, 4> bytes{};
    if (auto filled = fill_random(bytes); !filled) return pass_up(filled);
    const auto value = std::bit_cast<std::uint32_t>(bytes);
    if (value >= rejected_below) return value % upper_bound;
  }
}

}  // namespace vesprin::platform
