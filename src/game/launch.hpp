// Starting a game version: its launch script, run from the game root as an
// independent process without a console window.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "game/versions.hpp"
#include "platform/process.hpp"

namespace vesprin::game {

// The extension of the script's file name, as it stands: the text after the
// name's last "."; nothing for a name without a ".", a name whose only "."
// is its first character, "..", and an extension that is not UTF-8.
[[nodiscard]] std::optional<std::string> script_extension(const std::filesystem::path& script);

// The command that runs a launch script: the system's "cmd.exe" (by its
// full path on Windows, see platform::system_program) "/D" "/C" <script>
// for the extensions cmd and bat in any letter case, else the script itself
// with no arguments. No working directory, no flags. Fails with the
// system's text when the system folder is unknown.
[[nodiscard]] Expected<platform::ProcessCommand> launch_command(const std::filesystem::path& script);

// Starts `version`'s launch script under `game_root` (an absolute `launch`
// stands alone), detached, with the game root as working directory and no
// console window. A relative game root is taken relative to the current
// directory, also for the script path handed to the command interpreter.
// The error's message is the whole status text to show:
//   "No se encuentra {launch}."          the script is not an existing file
//   "No se pudo abrir {name}: {error}"   the system refused to start it
[[nodiscard]] Expected<void> start_version(const std::filesystem::path& game_root, const GameVersion& version);

}  // namespace vesprin::game
