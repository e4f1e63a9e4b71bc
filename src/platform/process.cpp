/*
 * Refuses commands that the system would read differently from how they were written, and holds
 * the small queries and error text about running a program. The public NUL check passes each text
 * to a file-local overload and stops at the first hit.
 */
#include "platform/process.hpp"

#include <string>
#include <string_view>

namespace vesprin::platform {
namespace {

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

bool holds_nul(const ProcessCommand& command) {
  if (holds_nul(command.program)) return true;
  for (const auto& argument : command.arguments) {
    if (holds_nul(argument)) return true;
  }
  if (command.working_directory) {
    const auto& directory = command.working_directory->native();
    // The native path text may consist of wide characters, so the search uses the path's own
    // character type instead of the string_view helper.
    if (directory.find(std::filesystem::path::value_type{}) != directory.npos) return true;
  }
  for (const auto& [name, value] : command.environment_changes) {
    if (holds_nul(name) || (value && holds_nul(*value))) return true;
  }
  return false;
}

Error time_limit_passed(std::chrono::milliseconds limit) {
  return Error{"the process did not end within " + std::to_string(limit.count()) + " ms"};
}

bool has_pipe(const ProcessCommand& command) {
  return command.standard_input == Stdio::pipe || command.standard_output == Stdio::pipe ||
         command.standard_error == Stdio::pipe;
}

}  // namespace vesprin::platform
