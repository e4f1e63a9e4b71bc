// The play button's action: the opening text at once, then, from the next
// frame on, the running-game check and the launch.
#pragma once
#include "app/launcher_app.hpp"
#include "game/versions.hpp"
#include "gui/gui.hpp"

namespace vesprin::app {

// One activation of the play button (or of Enter on the list): with a valid
// selection, "Abriendo {name}…" on the status line and the check left
// pending (LauncherApp::pending_play) for the next frame, which is asked
// for. The frame that shows the text is drawn before the check can hold
// the window.
void play_selected(LauncherApp& app, gui::Context& context);

// At the beginning of a frame: the pending activation's running-game check
// and launch, once the frame that showed its opening text is on screen
// (before that, nothing). Input that reached the window while the check
// held it is dropped. Whether an activation ran.
bool run_pending_play(LauncherApp& app, gui::Context& context);

// Starts `version` (a copy of the chosen one); on success asks the shell to
// close the window, on failure leaves a Spanish text in `app.status`.
void launch_version(LauncherApp& app, game::GameVersion version, gui::Context& context);

}  // namespace vesprin::app
