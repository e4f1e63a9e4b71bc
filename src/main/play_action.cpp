#include "main/play_action.hpp"

namespace vesprin {

// Placeholder until the launch service lands.
void play_selected(LauncherApp& app, gui::Context& context) {
  (void)app;
  (void)context;
}

void launch_version(LauncherApp& app, GameVersion version, gui::Context& context) {
  (void)app;
  (void)version;
  (void)context;
}

}  // namespace vesprin
