/*
 * Repeats a whole Dear ImGui frame until its texts ask for no new glyph, at most MAX_FRAME_PASSES
 * times.
 */
#include "gui/frame.hpp"

#include "gui/imgui_compat.hpp"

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
    imgui_compat::activate_with_enter();
    ImGui::NewFrame();
    steps.update();
    ImGui::Render();
    if (!fonts.needs_build()) return true;
    // No rebuild after the last pass: its draw data is still shown and its texture coordinates fit
    // the present atlas; needs_build() stays true for the next call.
    if (pass == MAX_FRAME_PASSES) return false;
    rebuild_atlas(fonts, atlas, steps);
  }
}

}  // namespace vesprin::gui
