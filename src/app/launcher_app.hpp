// The application object: every piece of launcher state, owned by the GUI
// shell for the life of the window and touched only on the GUI thread.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/versions.hpp"
#include "gui/gui.hpp"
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

// The start-up, once the window and its OpenGL context exist: the title
// picture's texture, the game root, the versions, the update thread and the
// first status text. Never fails; what cannot fail in a correct build ends
// the process through fatal().
[[nodiscard]] std::unique_ptr<LauncherApp> create_app(gui::CreationContext& creation);

// Lets the title picture's decoding, the longest step of create_app, run on
// a helper thread while the window is being opened; create_app waits for
// it then, and reports its failure as it would its own. Optional, and to be
// called at most once, before the shell starts.
void start_decoding_title_picture();

}  // namespace vesprin
