// What the benchmarks share: the median of their runs, the figure every one
// of them reports, and the monotonic clock the start-up benchmarks and
// their probe read.
#pragma once
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vesprin::bench {

// The median of `values`; 0 when there are none.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// CLOCK_MONOTONIC, in nanoseconds.
inline std::uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace vesprin::bench
