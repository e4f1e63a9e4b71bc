#include "base/fatal.hpp"

#include <string>

namespace vesprin {

[[noreturn]] void fatal(std::string_view message, std::string_view detail) {
  std::string line(message);
  line += ": ";
  line += detail;
  line += '\n';
  fatal_path::write_to_standard_error(line);
  fatal_path::abort_now();
}

}  // namespace vesprin
