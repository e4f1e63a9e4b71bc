/*
 * Fills in a process command with all three standard streams piped and hands it to the platform
 * layer, which runs it to completion; the result or error comes back unchanged.
 */
#include "support/captured_run.hpp"

namespace vesprin::test {

Expected<platform::ProcessOutput> run_captured(
    const std::string& program, const std::vector<std::string>& arguments, const std::string& input,
    std::vector<std::pair<std::string, std::optional<std::string>>> environment_changes) {
  platform::ProcessCommand command;
  command.program = program;
  command.arguments = arguments;
  command.standard_input = platform::Stdio::pipe;
  command.input = input;
  command.standard_output = platform::Stdio::pipe;
  command.standard_error = platform::Stdio::pipe;
  command.environment_changes = std::move(environment_changes);
  return platform::run_to_completion(command);
}

}  // namespace vesprin::test
