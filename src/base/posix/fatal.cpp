#include <cstdio>
#include <cstdlib>

#include "base/fatal.hpp"

namespace vesprin::fatal_path {

void write_to_standard_error(std::string_view line) noexcept {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

[[noreturn]] void abort_now() noexcept { std::abort(); }

}  // namespace vesprin::fatal_path
