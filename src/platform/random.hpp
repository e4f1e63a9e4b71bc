// The cryptographic random source.
#pragma once
#include <cstdint>

namespace vesprin::platform {

// A number drawn uniformly from 0 to upper_bound - 1 (upper_bound > 0).
[[nodiscard]] std::uint32_t random_below(std::uint32_t upper_bound);

}  // namespace vesprin::platform
