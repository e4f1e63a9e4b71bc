#include "gui/frame.hpp"

namespace vesprin::gui {
namespace {

void rebuild_atlas(FontSet& fonts, ImFontAtlas& atlas, const FrameSteps& steps) {
  (void)fonts.build(atlas);
  if (steps.atlas_rebuilt) steps.atlas_rebuilt();
}

}  // namespace

bool build_frame(FontSet& fonts, ImFontAtlas& atlas, const FrameSteps& steps) {
  if (fonts.needs_build()) rebuild_atlas(fonts, atlas, steps);  // left over from the last frame
  for (int pass = 1;; ++pass) {
    if (steps.backends_new_frame) steps.backends_new_frame();
    ImGui::NewFrame();
    steps.update();
    ImGui::Render();
    if (!fonts.needs_build()) return true;
    if (pass == MAX_FRAME_PASSES) return false;
    rebuild_atlas(fonts, atlas, steps);
  }
}

}  // namespace vesprin::gui
