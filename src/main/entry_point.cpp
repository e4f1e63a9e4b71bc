// The launcher's entry point: the window's icon and options, then the GUI
// shell with the launcher's creator until the window closes, and then the
// end of the process.
#include <cstdio>
#include <memory>

#include "app/launcher_app.hpp"
#include "app/screen.hpp"
#include "base/fatal.hpp"
#include "gui/png_image.hpp"
#include "gui/shell.hpp"
#include "platform/memory.hpp"
#include "platform/process.hpp"
#include "vesprin/embedded_assets.hpp"

int main() {
  using namespace vesprin;

  // Start-up's big buffers are freed before the first frame; they should not
  // stay resident for the rest of the run.
  platform::return_large_blocks_promptly();
  auto icon = decode_png(assets::WINDOW_ICON_PNG);
  if (!icon) fatal("el icono del launcher no es válido", icon.error().message);

  gui::WindowOptions window;
  window.title = "Vesprin Accord 1815";
  window.inner_size = ImVec2(720, 500);
  window.min_inner_size = window.inner_size;
  window.max_inner_size = window.inner_size;
  window.resizable = false;
  window.maximize_button = false;
  window.icon = std::make_shared<const RgbaImage>(std::move(*icon));
  window.prepare = prepare_title_picture;  // overlaps the window's creation where it has work

  gui::RenderOptions rendering;
  rendering.vsync = true;
  rendering.multisampling = 0;
  rendering.depth_bits = 0;
  rendering.stencil_bits = 0;

  const auto result =
      gui::run("Vesprin Accord 1815", window, rendering, gui::app_creator<LauncherApp, create_app, update>);
  if (!result) std::fprintf(stderr, "Error: %s\n", result.error().message.c_str());
  // The update thread is detached and may still be in the middle of a
  // request: the process ends here, its standard streams flushed, without
  // running static destructors and exit handlers (libcurl's, OpenSSL's, the
  // runtime's) under that thread.
  platform::exit_process_now(result ? 0 : 1);
}
