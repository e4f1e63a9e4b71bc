#include "app/launcher_app.hpp"

#include <any>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app/title_size.hpp"
#include "base/fatal.hpp"
#include "gui/png_image.hpp"
#include "updater/release/channel.hpp"
#include "updater/release/update_flow.hpp"
#include "vesprin/embedded_assets.hpp"
#include "vesprin/title_pictures.hpp"

namespace vesprin::app {
namespace {

// How long the update thread leaves the processor to the window's first
// frame at the most.
constexpr std::chrono::seconds FIRST_FRAME_WAIT{2};

// Starts the detached update thread and returns the channel's receiving end.
// The thread keeps its own handle on the window's context for its redraw
// requests, which stay harmless after the window has gone. It begins once
// the window has shown its first frame: setting up TLS and the first
// request would otherwise compete with the window for the processor (and
// a slow start of the window delays the check by FIRST_FRAME_WAIT at most).
updater::UpdateEventReceiver spawn_update_thread(std::shared_ptr<gui::Context> context) {
  auto [sender, receiver] = updater::make_channel<updater::UpdateEvent>();
  auto run = [context, events = std::move(sender)]() mutable {
    context->wait_for_first_frame(FIRST_FRAME_WAIT);
    updater::run_update(std::move(events), [context] { context->request_redraw(); });
  };
  try {
    std::thread(std::move(run)).detach();
  } catch (const std::system_error& error) {
    fatal("failed to spawn thread", error.what());
  }
  return std::move(receiver);
}

// The title picture made by prepare_title_picture, and for which scale.
struct PreparedTitlePicture {
  Expected<TitlePicture> picture;
  float scale = 0.0f;
};

ImVec2 as_points(PixelSize size) { return ImVec2(static_cast<float>(size.width), static_cast<float>(size.height)); }

// The picture reduced to `size` when the program was built, if it was.
std::optional<gui::RgbaImage> premade_title_picture(PixelSize size) {
  for (const assets::PremadeRgba& premade : assets::TITLE_PICTURE_REDUCTIONS) {
    if (PixelSize{premade.width, premade.height} == size) {
      return gui::RgbaImage{premade.width, premade.height, {premade.pixels.begin(), premade.pixels.end()}};
    }
  }
  return std::nullopt;
}

// The embedded picture decoded and reduced for `scale`. Should the
// reduction find no memory, the whole picture serves (the GPU's filter then
// reduces it).
Expected<TitlePicture> reduced_title_picture(float scale) {
  auto picture = gui::decode_png(assets::TITLE_PICTURE_PNG);
  if (!picture) return pass_up(picture);
  const PixelSize source{picture->width, picture->height};
  const PixelSize size = title_pixel_size(source, scale);
  if (size == source) return TitlePicture{std::move(*picture), as_points(source)};
  auto reduced = gui::reduce_image(*picture, size.width, size.height);
  if (!reduced) return TitlePicture{std::move(*picture), as_points(source)};
  return TitlePicture{std::move(*reduced), as_points(source)};
}

// The picture for create_app: the one made ahead if it was made for this
// scale, else made now.
Expected<TitlePicture> title_picture_for_app(std::any prepared, float scale) {
  if (auto* made = std::any_cast<PreparedTitlePicture>(&prepared); made && (made->scale == scale || !made->picture)) {
    return std::move(made->picture);
  }
  prepared.reset();  // its pixels go before the new ones come
  return title_picture(scale);
}

}  // namespace

Expected<TitlePicture> title_picture(float scale) {
  const PixelSize source{assets::TITLE_PICTURE_WIDTH, assets::TITLE_PICTURE_HEIGHT};
  if (auto premade = premade_title_picture(title_pixel_size(source, scale))) {
    return TitlePicture{std::move(*premade), as_points(source)};
  }
  return reduced_title_picture(scale);
}

std::any prepare_title_picture(float scale) { return PreparedTitlePicture{title_picture(scale), scale}; }

std::unique_ptr<LauncherApp> create_app(gui::CreationContext& creation) {
  auto app = std::make_unique<LauncherApp>();

  auto picture = title_picture_for_app(creation.take_prepared(), creation.context()->scale());
  if (!picture) fatal("no se pudo leer boot_title.png", picture.error().message);
  app->title_texture = creation.load_texture("vesprin-title", picture->image, picture->source_size);
  picture->image = gui::RgbaImage{};  // freed before the first frame

  app->game_root = game::resolve_game_root();
  app->versions = game::load_versions_manifest(app->game_root);
  app->update_events = spawn_update_thread(creation.context());
  app->status = "Comprobando actualizaciones…";
  if (!app->versions.empty()) app->selected = 0;
  return app;
}

}  // namespace vesprin::app
