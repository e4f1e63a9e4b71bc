// Whether the game is already running, asked of Windows' process list.
#pragma once
#include <chrono>
#include <string_view>

#include "base/error.hpp"
#include "platform/process.hpp"

namespace vesprin::game {

// The game's executable file name, as the process list shows it.
inline constexpr std::string_view GAME_PROCESS_NAME = "vesprin-desktop.exe";

// How long the check may take: it holds the window, which neither draws nor
// reacts meanwhile, so a "tasklist.exe" that hangs is ended after this.
inline constexpr std::chrono::seconds RUNNING_GAME_CHECK_LIMIT{10};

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
// game appears only on standard error, and one still running after
// RUNNING_GAME_CHECK_LIMIT (then ended). Blocks until the check has ended.
[[nodiscard]] bool is_game_running();

}  // namespace vesprin::game
