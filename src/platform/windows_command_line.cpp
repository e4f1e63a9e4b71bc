#include "platform/windows_command_line.hpp"

namespace vesprin::platform {
namespace {

bool needs_quotes(std::string_view text) {
  return text.empty() || text.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

}  // namespace

std::string quote_windows_argument(std::string_view argument) {
  if (!needs_quotes(argument)) return std::string(argument);
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each one
    // is doubled, and the quote itself gets one more to make it literal.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    quoted.push_back(c);
    backslashes = 0;
  }
  // The closing quote follows the trailing backslashes: double them.
  quoted.append(2 * backslashes, '\\');
  quoted.push_back('"');
  return quoted;
}

Expected<std::string> windows_command_line(std::string_view program, std::span<const std::string> arguments) {
  if (program.find('"') != std::string_view::npos) return fail("program name contains a double quote");
  std::string line = needs_quotes(program) ? "\"" + std::string(program) + "\"" : std::string(program);
  for (const auto& argument : arguments) {
    line.push_back(' ');
    line += quote_windows_argument(argument);
  }
  return line;
}

}  // namespace vesprin::platform
