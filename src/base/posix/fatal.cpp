/*
 * Ends the process after one line on stderr: the text is assembled first and written in one call,
 * then abort() stops everything without unwinding or destructors.
 */
#include "base/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vesprin {

[[noreturn]] void fatal(std::string_view message, std::string_view detail) {
  std::string line(message);
  line += ": ";
  line += detail;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

[[noreturn]] void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vesprin
