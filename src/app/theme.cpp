/*
 * Fills Dear ImGui's global style from the palette and supplies the outline geometry for each
 * widget state. The screen's update() calls apply_theme on every frame before it opens its window,
 * so later pushes build on a fresh style. widget_shape stands apart from that style: framed_button
 * asks it for numbers while drawing.
 */
#include "app/theme.hpp"

#include "gui/imgui_compat.hpp"

namespace vesprin::app {
namespace {

// Style colours are four floats from 0 to 1, while the palette packs 8 bits per channel: 255
// becomes 1.0.
ImVec4 colour(ImU32 packed) { return ImGui::ColorConvertU32ToFloat4(packed); }

}  // namespace

// Values are in points; framed_button scales them. Inactive breaks out to the final return, which
// also covers a value outside the enum.
WidgetShape widget_shape(WidgetState state) {
  switch (state) {
    case WidgetState::hovered: return {3.0f, 1.0f};
    case WidgetState::active: return {2.0f, 1.0f};
    case WidgetState::inactive: break;
  }
  return {2.0f, 0.0f};
}

void apply_theme(const gui::Context& context) {
  // An ordinary dark theme underneath, for everything the screen does not
  // set (pop-ups, text cursor, plots and the like).
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  ImVec4* c = style.Colors;

  using namespace palette;
  c[ImGuiCol_Text] = colour(STYLE_TEXT);
  c[ImGuiCol_TextDisabled] = colour(STYLE_TEXT);
  c[ImGuiCol_WindowBg] = colour(PANEL);
  c[ImGuiCol_ChildBg] = colour(NOTHING);
  c[ImGuiCol_PopupBg] = colour(PANEL);
  c[ImGuiCol_Border] = colour(NON_INTERACTIVE_OUTLINE);
  c[ImGuiCol_BorderShadow] = colour(NOTHING);
  c[ImGuiCol_FrameBg] = colour(WELL);
  c[ImGuiCol_FrameBgHovered] = colour(WELL);
  c[ImGuiCol_FrameBgActive] = colour(WELL);
  c[ImGuiCol_TitleBg] = colour(PANEL);
  c[ImGuiCol_TitleBgActive] = colour(PANEL);
  c[ImGuiCol_TitleBgCollapsed] = colour(PANEL);
  c[ImGuiCol_MenuBarBg] = colour(PANEL);
  c[ImGuiCol_ScrollbarBg] = colour(WELL);
  c[ImGuiCol_ScrollbarGrab] = colour(WIDGET_FILL);
  c[ImGuiCol_ScrollbarGrabHovered] = colour(WIDGET_HOVERED);
  c[ImGuiCol_ScrollbarGrabActive] = colour(WIDGET_ACTIVE);
  c[ImGuiCol_CheckMark] = colour(CHECK_MARK);
  c[ImGuiCol_SliderGrab] = colour(WIDGET_FILL);
  c[ImGuiCol_SliderGrabActive] = colour(WIDGET_ACTIVE);
  c[ImGuiCol_Button] = colour(WIDGET_FILL);
  c[ImGuiCol_ButtonHovered] = colour(WIDGET_HOVERED);
  c[ImGuiCol_ButtonActive] = colour(WIDGET_ACTIVE);
  c[ImGuiCol_Header] = colour(HIGHLIGHT);
  c[ImGuiCol_HeaderHovered] = colour(WIDGET_HOVERED);
  c[ImGuiCol_HeaderActive] = colour(WIDGET_ACTIVE);
  c[ImGuiCol_Separator] = colour(NON_INTERACTIVE_OUTLINE);
  c[ImGuiCol_SeparatorHovered] = colour(SEPARATOR_HOVERED);
  c[ImGuiCol_SeparatorActive] = colour(SEPARATOR_ACTIVE);
  c[ImGuiCol_ResizeGrip] = colour(WIDGET_FILL);
  c[ImGuiCol_ResizeGripHovered] = colour(WIDGET_HOVERED);
  c[ImGuiCol_ResizeGripActive] = colour(WIDGET_ACTIVE);
  c[ImGuiCol_TextSelectedBg] = colour(HIGHLIGHT);
  // framed_button reads this entry for its keyboard focus outline.
  c[gui::imgui_compat::NAV_HIGHLIGHT] = colour(SELECTION_STROKE);

  style.WindowPadding = ImVec2(0, 0);
  style.WindowBorderSize = 0.0f;
  style.WindowRounding = 0.0f;
  style.ChildRounding = 0.0f;
  style.ChildBorderSize = 1.0f;
  style.PopupRounding = 2.0f;
  style.FrameRounding = 2.0f;
  style.FrameBorderSize = 0.0f;
  style.GrabRounding = 2.0f;
  // The screen's standard spacing: 8 side by side, 3 stacked.
  style.ItemSpacing = ImVec2(8, 3);
  style.ItemInnerSpacing = ImVec2(8, 3);
  // Reaches the play button through GetColorU32, which applies the alpha that BeginDisabled
  // lowers.
  style.DisabledAlpha = 0.5f;

  // Must follow every size above, and work on the fresh local style: it multiplies in place, so at
  // scale 1.5 a reused spacing of 8 would become 12, then 18 on the next frame.
  style.ScaleAllSizes(context.scale());
  ImGui::GetStyle() = style;
}

}  // namespace vesprin::app
