// The launcher's entry point: one launcher per program file, the window's
// icon and options, then the GUI shell with the launcher's creator until
// the window closes, and then the end of the process.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/launcher_app.hpp"
#include "app/screen.hpp"
#include "base/fatal.hpp"
#include "gui/png_image.hpp"
#include "gui/shell.hpp"
#include "platform/library_search.hpp"
#include "platform/memory.hpp"
#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "vesprin/embedded_assets.hpp"

namespace {

constexpr std::string_view TITLE = "Vesprin Accord 1815";

// The one fixed window, with its icon.
vesprin::gui::WindowOptions window_options(vesprin::gui::RgbaImage icon) {
  vesprin::gui::WindowOptions window;
  window.title = std::string(TITLE);
  window.inner_size = ImVec2(720, 500);
  window.min_inner_size = window.inner_size;
  window.max_inner_size = window.inner_size;
  window.resizable = false;
  window.maximize_button = false;
  window.icon = std::make_shared<const vesprin::gui::RgbaImage>(std::move(icon));
  window.font_points.assign(vesprin::app::TEXT_POINTS.begin(), vesprin::app::TEXT_POINTS.end());
  window.prepare = vesprin::app::prepare_title_picture;  // overlaps the window's creation
  return window;
}

vesprin::gui::RenderOptions render_options() {
  vesprin::gui::RenderOptions rendering;
  rendering.vsync = true;
  rendering.multisampling = 0;
  rendering.depth_bits = 0;
  rendering.stencil_bits = 0;
  return rendering;
}

}  // namespace

int main() {
  using namespace vesprin;

  // Before anything loads a library: none comes from the launcher's folder.
  platform::load_libraries_from_system_folder_only();
  app::work_in_own_folder_after_update();
  // An earlier start of this program comes to the front instead; a claim
  // the system refuses does not keep the launcher from running.
  auto instance = platform::claim_single_instance(TITLE);
  if (instance && !instance->first()) platform::exit_process_now(0);

  // Start-up's big buffers are freed before the first frame; they should not
  // stay resident for the rest of the run.
  platform::return_large_blocks_promptly();
  auto icon = gui::decode_png(assets::WINDOW_ICON_PNG);
  if (!icon) fatal("el icono del launcher no es válido", icon.error().message);
  gui::WindowOptions window = window_options(std::move(*icon));
  if (instance) window.single_instance = &*instance;

  const auto result =
      gui::run(TITLE, window, render_options(), gui::app_creator<app::LauncherApp, app::create_app, app::update>);
  if (!result) std::fprintf(stderr, "Error: %s\n", result.error().message.c_str());
  // The update thread is detached and may still be in the middle of a
  // request: the process ends here, its standard streams flushed, without
  // running static destructors and exit handlers (libcurl's, OpenSSL's, the
  // runtime's) under that thread.
  platform::exit_process_now(result ? 0 : 1);
}
