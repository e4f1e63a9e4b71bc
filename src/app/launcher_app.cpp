#include "app/launcher_app.hpp"

#include <algorithm>
#include <any>
#include <chrono>
#include <cmath>
#include <cstdint>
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

// How long the update thread leaves the processor to the window's first
// frame at the most.
constexpr std::chrono::seconds FIRST_FRAME_WAIT{2};

// Starts the detached update thread and returns the channel's receiving end.
// The thread keeps its own handle on the window's context for its redraw
// requests, which stay harmless after the window has gone. It begins once
// the window has shown its first frame: setting up TLS and the first
// request would otherwise compete with the window for the processor (and
// a slow start of the window delays the check by FIRST_FRAME_WAIT at most).
UpdateEventReceiver spawn_update_thread(std::shared_ptr<gui::Context> context) {
  auto [sender, receiver] = make_channel<UpdateEvent>();
  auto run = [context, events = std::move(sender)]() mutable {
    context->wait_for_first_frame(FIRST_FRAME_WAIT);
    run_update_check(std::move(events), [context] { context->request_redraw(); });
  };
  try {
    std::thread(std::move(run)).detach();
  } catch (const std::system_error& error) {
    fatal("failed to spawn thread", error.what());
  }
  return std::move(receiver);
}

// The width the header draws the title picture at, in points.
constexpr float TITLE_POINTS = 300.0f;

// The title picture made by prepare_title_picture, and for which scale.
struct PreparedTitlePicture {
  Expected<TitlePicture> picture;
  float scale = 0.0f;
};

// The decoded picture reduced for `scale`. Should the reduction find no
// memory, the whole picture serves (the GPU's filter then reduces it).
TitlePicture reduce_title_picture(RgbaImage picture, float scale) {
  const ImVec2 source(static_cast<float>(picture.width), static_cast<float>(picture.height));
  const long width = std::lround(TITLE_POINTS * scale);
  if (width <= 0 || static_cast<unsigned long>(width) >= picture.width) return {std::move(picture), source};
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(
      std::max(1.0, std::round(static_cast<double>(picture.height) * w / static_cast<double>(picture.width))));
  auto reduced = reduce_image(picture, w, h);
  if (!reduced) return {std::move(picture), source};
  return {std::move(*reduced), source};
}

Expected<RgbaImage> decode_title_picture() { return decode_png(assets::TITLE_PICTURE_PNG); }

Expected<TitlePicture> reduced_title_picture(Expected<RgbaImage> picture, float scale) {
  if (!picture) return std::unexpected(std::move(picture.error()));
  return reduce_title_picture(std::move(*picture), scale);
}

// The picture for create_app: the one made ahead if it was made for this
// scale, else made now.
Expected<TitlePicture> title_picture_for_app(std::any prepared, float scale) {
  if (auto* made = std::any_cast<PreparedTitlePicture>(&prepared); made && (made->scale == scale || !made->picture)) {
    return std::move(made->picture);
  }
  prepared.reset();  // its pixels go before the new ones come
  return reduced_title_picture(decode_title_picture(), scale);
}

}  // namespace

Expected<TitlePicture> title_picture(float scale) { return reduced_title_picture(decode_title_picture(), scale); }

std::any prepare_title_picture(float scale) { return PreparedTitlePicture{title_picture(scale), scale}; }

std::unique_ptr<LauncherApp> create_app(gui::CreationContext& creation) {
  auto app = std::make_unique<LauncherApp>();

  auto picture = title_picture_for_app(creation.take_prepared(), creation.context()->scale());
  if (!picture) fatal("no se pudo leer boot_title.png", picture.error().message);
  app->title_texture = creation.load_texture(
      "vesprin-title", picture->image,
      gui::TextureOptions{gui::TextureFilter::linear, gui::TextureFilter::linear, gui::TextureWrap::clamp_to_edge},
      picture->source_size);
  picture->image = RgbaImage{};  // freed before the first frame

  app->game_root = resolve_game_root();
  app->versions = load_versions_manifest(app->game_root);
  app->update_events = spawn_update_thread(creation.context());
  app->status = "Comprobando actualizaciones…";
  if (!app->versions.empty()) app->selected = 0;
  return app;
}

}  // namespace vesprin
