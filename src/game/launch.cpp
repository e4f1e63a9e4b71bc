#include "game/launch.hpp"

#include <system_error>
#include <utility>

#include "base/ascii.hpp"
#include "base/update_handover.hpp"
#include "base/utf8.hpp"
#include "platform/paths.hpp"

namespace vesprin::game {
namespace {

// `path` against the current directory; unchanged if that is unknown. The
// started process works in the game root, where a relative script path or
// game root would mean something else, and where a bare file name would be
// looked for on PATH instead of in the current directory.
std::filesystem::path from_current_directory(const std::filesystem::path& path) {
  return platform::absolute_path(path).value_or(path);
}

}  // namespace

std::optional<std::string> script_extension(const std::filesystem::path& script) {
  const std::string name = platform::path_to_utf8(script.filename());
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string extension = name.substr(dot + 1);
  if (!utf8::is_valid(extension)) return std::nullopt;
  return extension;
}

Expected<platform::ProcessCommand> launch_command(const std::filesystem::path& script) {
  platform::ProcessCommand command;
  const auto extension = script_extension(script);
  const std::string lowered = extension ? ascii::to_lower(*extension) : std::string();
  if (lowered == "cmd" || lowered == "bat") {
    auto interpreter = platform::system_program("cmd.exe");
    if (!interpreter) return pass_up(interpreter);
    // "/D" skips the interpreter's AutoRun commands; "/C" runs the script
    // and ends.
    command.program = std::move(*interpreter);
    command.arguments = {"/D", "/C", platform::path_to_utf8(script)};
  } else {
    command.program = platform::path_to_utf8(script);
  }
  return command;
}

Expected<void> start_version(const std::filesystem::path& game_root, const GameVersion& version) {
  const std::string not_found = "No se encuentra " + version.launch + ".";
  const std::filesystem::path script = game_root / platform::path_from_utf8(version.launch);
  // A NUL cannot be part of a path: the system would see a shorter one and
  // might find, and start, another file or work in another folder. The game
  // root counts too, since an absolute `launch` leaves it out of `script`.
  if (script.native().find('\0') != std::string::npos || game_root.native().find('\0') != std::string::npos)
    return fail(not_found);
  std::error_code error;
  const auto status = std::filesystem::status(script, error);
  if (error || !std::filesystem::is_regular_file(status)) return fail(not_found);

  auto command = launch_command(from_current_directory(script));
  if (!command) return fail("No se pudo abrir " + version.name + ": " + command.error().message);
  command->working_directory = from_current_directory(game_root);
  command->no_console_window = true;
  // What a self-update told this launcher is its own news, not the game's.
  for (const std::string_view name : UPDATE_HANDOVER_VARIABLES) {
    command->environment_changes.emplace_back(std::string(name), std::nullopt);
  }
  if (auto started = platform::start_detached(*command); !started)
    return fail("No se pudo abrir " + version.name + ": " + started.error().message);
  return {};
}

}  // namespace vesprin::game
