// The system's cryptographic random source.
#pragma once
#include <cstdint>
#include <span>

#include "base/error.hpp"

namespace vesprin::platform {

// Fills `bytes` from the system's source (getrandom on Linux,
// BCryptGenRandom on Windows). Never fails in a working system; if the
// source refuses, "the system's random source failed: {system's text}",
// for the caller to report (the update ends with it, the launcher goes on).
[[nodiscard]] Expected<void> fill_random(std::span<std::uint8_t> bytes);

// A number drawn uniformly from 0 to upper_bound - 1 (upper_bound > 0);
// fill_random's failure.
[[nodiscard]] Expected<std::uint32_t> random_below(std::uint32_t upper_bound);

}  // namespace vesprin::platform
