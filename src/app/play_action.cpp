#include "app/play_action.hpp"

#include "game/launch.hpp"
#include "game/running_game.hpp"

namespace vesprin::app {

void play_selected(LauncherApp& app, gui::Context& context) {
  if (!app.selected || *app.selected >= app.versions.size()) return;
  // The activation works on its own copy of the chosen version.
  game::GameVersion version = app.versions[*app.selected];
  app.status = "Abriendo " + version.name + "…";
  if (game::is_game_running()) {
    app.status = "Ya hay una partida abierta. Ciérrala antes de lanzar otra.";
    return;
  }
  launch_version(app, std::move(version), context);
}

void launch_version(LauncherApp& app, game::GameVersion version, gui::Context& context) {
  if (auto started = game::start_version(app.game_root, version); !started) {
    app.status = started.error().message;
    return;
  }
  // The opening text stays on the status line for the window's last frame.
  context.close_window();
}

}  // namespace vesprin::app
