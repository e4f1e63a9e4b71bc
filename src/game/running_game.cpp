#include "game/running_game.hpp"

#include <string>
#include <utility>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace vesprin::game {

Expected<platform::ProcessCommand> running_game_check_command() {
  auto tasklist = platform::system_program("tasklist.exe");
  if (!tasklist) return pass_up(tasklist);
  platform::ProcessCommand command;
  command.program = std::move(*tasklist);
  command.arguments = {"/FI", "IMAGENAME eq " + std::string(GAME_PROCESS_NAME), "/FO", "CSV", "/NH"};
  command.standard_input = platform::Stdio::null;
  command.standard_output = platform::Stdio::pipe;
  command.standard_error = platform::Stdio::pipe;
  return command;
}

bool output_names_game(std::string_view standard_output) {
  // Only A to Z change case: the bytes of multi-byte characters are all
  // above 0x7F.
  const std::string text = ascii::to_lower(utf8::decode_lossy(standard_output));
  return text.find(GAME_PROCESS_NAME) != std::string::npos;
}

bool is_game_running() {
  // The exit code and standard error are not looked at; any failure of the
  // check itself, running out of time included, counts as no game running.
  const auto command = running_game_check_command();
  if (!command) return false;
  const auto result = platform::run_to_completion(*command, RUNNING_GAME_CHECK_LIMIT);
  return result && output_names_game(result->standard_output);
}

}  // namespace vesprin::game
