#include "app/play_action.hpp"

#include <utility>

#include "game/launch.hpp"
#include "game/running_game.hpp"

namespace vesprin::app {

void play_selected(LauncherApp& app, gui::Context& context) {
  if (!app.selected || *app.selected >= app.versions.size()) return;
  // The activation works on its own copy of the chosen version.
  game::GameVersion version = app.versions[*app.selected];
  app.status = "Abriendo " + version.name + "…";
  app.pending_play = PendingPlay{std::move(version), context.frames_shown()};
  context.request_redraw();
}

bool run_pending_play(LauncherApp& app, gui::Context& context) {
  if (!app.pending_play || context.frames_shown() <= app.pending_play->shown_after) return false;
  game::GameVersion version = std::move(app.pending_play->version);
  app.pending_play.reset();
  const bool running = game::is_game_running();
  context.drop_input();
  if (running) {
    app.status = "Ya hay una partida abierta. Ciérrala antes de lanzar otra.";
    return true;
  }
  launch_version(app, std::move(version), context);
  return true;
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
