// Whether the game is already running, asked of Windows' process list.
#pragma once
#include <string_view>

#include "base/error.hpp"
#include "platform/process.hpp"

namespace vesprin {

// The game's executable file name, as the process list shows it.
inline constexpr std::string_view GAME_PROCESS_NAME = "vesprin-desktop.exe";

// The system's "tasklist.exe" (by its full path on Windows, see
// platform::system_program) asked for the processes of the game's image
// name, as CSV without a heading line; stdin null, stdout and stderr piped,
// no flags. Fails with the system's text when the system folder is unknown.
[[nodiscard]] Expected<platform::ProcessCommand> running_game_check_command();

// Whether the check's standard output names the game: decoded as UTF-8
// with replacement characters, ASCII letters lowered, then searched for the
// game's name anywhere. The output's CSV shape plays no part.
[[nodiscard]] bool output_names_game(std::string_view standard_output);

// Runs the check and judges its output. Never fails: a check that cannot
// be started, read or waited for answers no, as does one whose name of the
// game appears only on standard error. Blocks until the check has ended.
[[nodiscard]] bool is_game_running();

}  // namespace vesprin
