// The GUI shell: one native window with an OpenGL context, Dear ImGui on top
// of it, and a reactive frame loop. A frame is drawn for input, for window
// events and for redraw requests, followed by the few frames Dear ImGui needs
// to settle hover and activation; a window left alone draws nothing.
#pragma once
#include <imgui.h>

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "gui/gui.hpp"
#include "gui/png_image.hpp"
#include "platform/single_instance.hpp"

namespace vesprin::gui {

// The native window. Sizes are in points; the shell scales them by the
// monitor's content scale.
struct WindowOptions {
  std::string title;  // empty: the application name
  ImVec2 inner_size{800, 600};
  std::optional<ImVec2> min_inner_size;
  std::optional<ImVec2> max_inner_size;
  bool resizable = true;
  // A window with a maximize button disabled is turned back whenever the
  // system maximizes it; a window that is not resizable has none anyway.
  bool maximize_button = true;
  std::shared_ptr<const RgbaImage> icon;  // none: the system's default icon
  // Every text size the application draws, in points: the shell loads a
  // font for each of them and for no other (gui/fonts.hpp), and
  // Context::font() gives only these.
  std::vector<float> font_points;
  // Work that can go on while the window is being opened, given the
  // display's scale factor (points to pixels): called once, on the shell's
  // start-up thread after the fonts have been found (on the GUI thread when
  // no thread can be started), and finished before the application's
  // creator is called, which receives what it returned through
  // CreationContext::take_prepared().
  std::any (*prepare)(float scale) = nullptr;
  // The program's claim to run once (platform/single_instance.hpp): while
  // the window is open, each later start of the program that asks for it
  // brings it to the front. None: nothing asks.
  platform::SingleInstance* single_instance = nullptr;
};

// The OpenGL surface. Window geometry and application state are never saved
// between runs.
struct RenderOptions {
  bool vsync = true;
  int multisampling = 0;  // samples per pixel; 0 is off
  int depth_bits = 0;
  int stencil_bits = 0;
};

// Opens the window, calls `create` once its OpenGL context exists, then draws
// frames with the application until the window is closed. Returns an error
// when there is no display, no window or no OpenGL context with these
// settings, or when `create` fails.
[[nodiscard]] Expected<void> run(std::string_view app_name, const WindowOptions& window, const RenderOptions& rendering,
                                 Creator create);

}  // namespace vesprin::gui
