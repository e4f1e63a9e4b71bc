#include "app/launcher_app.hpp"

#include <any>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "app/title_size.hpp"
#include "app/update_notice.hpp"
#include "base/fatal.hpp"
#include "base/update_handover.hpp"
#include "build_config.hpp"
#include "gui/png_image.hpp"
#include "platform/paths.hpp"
#include "platform/started_signal.hpp"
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

// How long a launcher that an installer waits for takes to show its first
// frame at the most; the installer gives up on it after 60 s.
constexpr std::chrono::seconds STARTED_SIGNAL_WAIT{55};

// What a self-update told this launcher, read strictly from its environment.
std::optional<updater::UpdateHandover> update_handover() {
  return updater::read_update_handover(platform::environment_variable(std::string(UPDATE_TO_VARIABLE)),
                                       platform::environment_variable(std::string(UPDATE_FAILED_VARIABLE)));
}

// Tells the installer that started this launcher, once the window has shown
// its first frame, that it runs: only then does the installer let go of the
// previous program. On a thread of its own, which ends after that.
void signal_started_after_first_frame(const std::shared_ptr<gui::Context>& context) {
  const auto name =
      updater::read_started_event_name(platform::environment_variable(std::string(UPDATE_STARTED_VARIABLE)));
  if (!name) return;
  auto signal = [context, name = *name] {
    context->wait_for_first_frame(STARTED_SIGNAL_WAIT);
    (void)platform::signal_started(name);
  };
  try {
    std::thread(std::move(signal)).detach();
  } catch (const std::system_error&) {
    // Unsignalled, the installer puts the previous program back.
  }
}

// A receiving end whose sender is gone: no update flow in this run.
updater::UpdateEventReceiver no_update_events() {
  auto [sender, receiver] = updater::make_channel<updater::UpdateEvent>();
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

void work_in_own_folder_after_update() {
  if (!update_handover()) return;
  if (const auto program = platform::executable_path()) (void)platform::set_current_directory(program->parent_path());
}

std::unique_ptr<LauncherApp> create_app(gui::CreationContext& creation) {
  auto app = std::make_unique<LauncherApp>();

  auto picture = title_picture_for_app(creation.take_prepared(), creation.context()->scale());
  if (!picture) fatal("no se pudo leer boot_title.png", picture.error().message);
  app->title_texture = creation.load_texture("vesprin-title", picture->image, picture->source_size);
  picture->image = gui::RgbaImage{};  // freed before the first frame

  const auto notice = update_notice(update_handover(), CURRENT_VERSION);

  app->game_root = game::resolve_game_root();
  app->versions = game::load_versions_manifest(app->game_root);
  signal_started_after_first_frame(creation.context());
  const bool check = !notice || notice->check_for_updates;
  app->update_events = check ? spawn_update_thread(creation.context()) : no_update_events();
  app->status = notice ? notice->text : "Comprobando actualizaciones…";
  if (!app->versions.empty()) app->selected = 0;
  return app;
}

}  // namespace vesprin::app
