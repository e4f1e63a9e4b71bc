// How each frame that is shown gets built: the steps of one Dear ImGui frame
// and, when the frame asked for glyphs that the font atlas lacks, the atlas
// rebuilt and the frame built once more before anything is drawn. The GLFW
// shell runs it for every frame; headless drivers of the screen (tests) run
// it the same way without backends.
#pragma once
#include <imgui.h>

#include <functional>

#include "gui/fonts.hpp"

namespace vesprin::gui {

struct FrameSteps {
  std::function<void()> backends_new_frame;  // the platform and renderer backends' NewFrame(); may be empty
  std::function<void()> update;              // the application's frame
  std::function<void()> atlas_rebuilt;       // moves the atlas's new pixels to the GPU; may be empty
};

// Passes one frame may take: glyphs asked for in the first are in the atlas
// for the second; a third serves a text that changed in between (an update
// event taken in the second pass).
inline constexpr int MAX_FRAME_PASSES = 3;

// Builds the frame to be shown, from NewFrame() to Render(): each pass
// starts a Dear ImGui frame (with Enter as activation, see imgui_compat),
// runs the application and renders. A pass that asked for missing glyphs
// is dropped unseen; the atlas is rebuilt whole between passes, so the draw
// data left behind never comes from a half-built atlas. Returns false when
// even the last pass lacked glyphs: draw another frame soon, and its first
// pass gets them.
[[nodiscard]] bool build_frame(FontSet& fonts, ImFontAtlas& atlas, const FrameSteps& steps);

}  // namespace vesprin::gui
