// The application object: every piece of launcher state, owned by the GUI
// shell for the life of the window and touched only on the GUI thread.
#pragma once
#include <any>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "game/versions.hpp"
#include "gui/gui.hpp"
#include "gui/png_image.hpp"
#include "updater/release/update_event.hpp"

namespace vesprin::app {

// The piece of the screen that the keyboard works on: the version list,
// the notes (while they scroll) or the play button.
enum class Focus : std::uint8_t { list, notes, play };

// A play activation whose running-game check waits for the frame that
// shows "Abriendo {name}…" to be on screen: the check and the start run at
// the beginning of the first frame after it.
struct PendingPlay {
  game::GameVersion version;      // the activation's own copy of the chosen version
  std::uint64_t shown_after = 0;  // gui::Context::frames_shown() when it was made
};

struct LauncherApp {
  gui::Texture title_texture;
  std::optional<std::size_t> selected;
  updater::UpdateEventReceiver update_events;
  std::filesystem::path game_root;
  std::vector<game::GameVersion> versions;
  std::string status;

  // The screen's own state between frames (Dear ImGui keeps the rest:
  // hover, press and the scroll positions).
  Focus focus = Focus::list;
  // Whether the focus frame is drawn: from a key that moves or uses the
  // focus until the next click.
  bool focus_visible = false;
  // The version whose notes the details frame showed last: another one's
  // start at the top.
  std::optional<std::size_t> notes_shown;
  // Whether the notes were taller than the frame can grow, so that they
  // scroll (and take the focus in turn).
  bool notes_scroll = false;
  // A row chosen by the keyboard is scrolled into the list's view.
  bool reveal_selected = false;
  std::optional<PendingPlay> pending_play;
};

// The start-up, once the window and its OpenGL context exist: the title
// picture's texture, the game root, the versions, the update thread and the
// first status text. Never fails; what cannot fail in a correct build ends
// the process through fatal().
[[nodiscard]] std::unique_ptr<LauncherApp> create_app(gui::CreationContext& creation);

// A launcher started by a self-update (it was handed the version being
// installed) works in its own folder, as when the player starts it, not in
// whatever folder the installer ran in (the temporary folder of a Windows
// Installer run), since launcher.local.json is looked for there. Called
// first thing, before any other thread runs; a folder that cannot be
// entered leaves the current one.
void work_in_own_folder_after_update();

// The title picture as the title texture holds it: reduced to the size in
// pixels it is drawn at for display `scale` (title_pixel_size,
// app/title_size.hpp), with the size of the picture it was made from, which the
// texture reports. For the scales of PREMADE_TITLE_SCALES the reduction made
// when the program was built; for any other, the embedded picture decoded and
// reduced now by the same filter. An error only when the embedded picture
// cannot be decoded.
struct TitlePicture {
  gui::RgbaImage image;
  ImVec2 source_size;
};
[[nodiscard]] Expected<TitlePicture> title_picture(float scale);

// Makes the title picture for `scale` ahead of create_app, which takes it
// from the creation context (CreationContext::take_prepared) and reports a
// failure as it would its own (for another scale it makes the picture
// itself). Meant to be the shell's WindowOptions::prepare: at a scale
// without a premade picture, decoding and reducing it are the longest steps
// of create_app, and go on while the window is being opened.
[[nodiscard]] std::any prepare_title_picture(float scale);

}  // namespace vesprin::app
