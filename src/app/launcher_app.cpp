#include "app/launcher_app.hpp"

#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/fatal.hpp"
#include "gui/png_image.hpp"
#include "updater/channel.hpp"
#include "updater/update_thread.hpp"
#include "vesprin/embedded_assets.hpp"

namespace vesprin {
namespace {

// Starts the detached update thread and returns the channel's receiving end.
// The thread keeps its own handle on the window's context for its redraw
// requests, which stay harmless after the window has gone.
UpdateEventReceiver spawn_update_thread(std::shared_ptr<gui::Context> context) {
  auto [sender, receiver] = make_channel<UpdateEvent>();
  RedrawRequest request_redraw = [context = std::move(context)] { context->request_redraw(); };
  try {
    std::thread(run_update_check, std::move(sender), std::move(request_redraw)).detach();
  } catch (const std::system_error& error) {
    fatal("failed to spawn thread", error.what());
  }
  return std::move(receiver);
}

// The title picture being decoded ahead of create_app, if anyone asked.
std::optional<std::future<Expected<RgbaImage>>> title_picture_ahead;

Expected<RgbaImage> decode_title_picture() {
  if (title_picture_ahead) {
    auto picture = title_picture_ahead->get();
    title_picture_ahead.reset();
    return picture;
  }
  return decode_png(assets::TITLE_PICTURE_PNG);
}

}  // namespace

void start_decoding_title_picture() {
  if (title_picture_ahead) return;
  try {
    title_picture_ahead = std::async(std::launch::async, [] { return decode_png(assets::TITLE_PICTURE_PNG); });
  } catch (const std::system_error&) {
    // create_app decodes it itself.
  }
}

std::unique_ptr<LauncherApp> create_app(gui::CreationContext& creation) {
  auto app = std::make_unique<LauncherApp>();

  const auto picture = decode_title_picture();
  if (!picture) fatal("no se pudo leer boot_title.png", picture.error().message);
  app->title_texture = creation.load_texture(
      "vesprin-title", *picture,
      gui::TextureOptions{gui::TextureFilter::linear, gui::TextureFilter::linear, gui::TextureWrap::clamp_to_edge});

  app->game_root = resolve_game_root();
  app->versions = load_versions_manifest(app->game_root);
  app->update_events = spawn_update_thread(creation.context());
  app->status = "Comprobando actualizaciones…";
  if (!app->versions.empty()) app->selected = 0;
  return app;
}

}  // namespace vesprin
