// The application object: every piece of launcher state, owned by the GUI
// shell for the life of the window and touched only on the GUI thread.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/versions.hpp"
#include "main/gui.hpp"
#include "updater/update_event.hpp"

namespace vesprin {

struct LauncherApp {
  gui::Texture title_texture;
  std::optional<std::size_t> selected;
  UpdateEventReceiver update_events;
  std::filesystem::path game_root;
  std::vector<GameVersion> versions;
  std::string status;
};

}  // namespace vesprin
