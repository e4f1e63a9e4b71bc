#include "platform/windows_command_line.hpp"

#include "base/ascii.hpp"

namespace vesprin::platform {
namespace {

bool needs_quotes(std::string_view text) {
  return text.empty() || text.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

bool is_command_interpreter(std::string_view program) {
  const std::size_t separator = program.find_last_of("\\/");
  const std::string_view name = separator == std::string_view::npos ? program : program.substr(separator + 1);
  return ascii::iequals(name, "cmd.exe") || ascii::iequals(name, "cmd");
}

// The switches after which the interpreter takes the rest of the line as
// its command.
bool is_command_switch(std::string_view argument) {
  if (argument.size() != 2 || argument[0] != '/') return false;
  const char letter = argument[1];
  return letter == 'c' || letter == 'C' || letter == 'k' || letter == 'K' || letter == 'r' || letter == 'R';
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
  std::size_t index = 0;
  const bool interpreter = is_command_interpreter(program);
  for (; index < arguments.size(); ++index) {
    line.push_back(' ');
    line += quote_windows_argument(arguments[index]);
    if (interpreter && is_command_switch(arguments[index])) {
      ++index;
      break;
    }
  }
  if (index == arguments.size()) return line;

  // The interpreter's command: it strips the outer pair and reads each
  // quoted argument as one word, its special characters included.
  line += " \"";
  for (std::size_t first = index; index < arguments.size(); ++index) {
    if (arguments[index].find('"') != std::string::npos)
      return fail("command interpreter argument contains a double quote");
    if (index > first) line.push_back(' ');
    line += "\"" + arguments[index] + "\"";
  }
  line.push_back('"');
  return line;
}

}  // namespace vesprin::platform
