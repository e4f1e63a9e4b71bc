// The play button's action: the running-game check, then the launch.
#pragma once
#include "app/launcher_app.hpp"
#include "game/versions.hpp"
#include "gui/gui.hpp"

namespace vesprin::app {

// One activation of the play button.
void play_selected(LauncherApp& app, gui::Context& context);

// Starts `version` (a copy of the chosen one); on success asks the shell to
// close the window, on failure leaves a Spanish text in `app.status`.
void launch_version(LauncherApp& app, game::GameVersion version, gui::Context& context);

}  // namespace vesprin::app
