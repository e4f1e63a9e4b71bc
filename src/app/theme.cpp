#include "app/theme.hpp"

#include "gui/imgui_compat.hpp"

namespace vesprin::app {
namespace {

ImVec4 colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

}  // namespace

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

  const ImVec4 panel = colour(27, 27, 27);
  const ImVec4 inactive_fill = colour(60, 60, 60);
  const ImVec4 hovered_fill = colour(64, 154, 68);
  const ImVec4 active_fill = colour(55, 55, 55);
  const ImVec4 extreme = colour(10, 10, 10);
  const ImVec4 selection = colour(0, 92, 128);

  c[ImGuiCol_Text] = colour(140, 140, 140);
  c[ImGuiCol_TextDisabled] = colour(140, 140, 140);
  c[ImGuiCol_WindowBg] = panel;
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = panel;
  c[ImGuiCol_Border] = colour(60, 60, 60);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = extreme;
  c[ImGuiCol_FrameBgHovered] = extreme;
  c[ImGuiCol_FrameBgActive] = extreme;
  c[ImGuiCol_TitleBg] = panel;
  c[ImGuiCol_TitleBgActive] = panel;
  c[ImGuiCol_TitleBgCollapsed] = panel;
  c[ImGuiCol_MenuBarBg] = panel;
  c[ImGuiCol_ScrollbarBg] = extreme;
  c[ImGuiCol_ScrollbarGrab] = inactive_fill;
  c[ImGuiCol_ScrollbarGrabHovered] = hovered_fill;
  c[ImGuiCol_ScrollbarGrabActive] = active_fill;
  c[ImGuiCol_CheckMark] = colour(180, 180, 180);
  c[ImGuiCol_SliderGrab] = inactive_fill;
  c[ImGuiCol_SliderGrabActive] = active_fill;
  c[ImGuiCol_Button] = inactive_fill;
  c[ImGuiCol_ButtonHovered] = hovered_fill;
  c[ImGuiCol_ButtonActive] = active_fill;
  c[ImGuiCol_Header] = selection;
  c[ImGuiCol_HeaderHovered] = hovered_fill;
  c[ImGuiCol_HeaderActive] = active_fill;
  c[ImGuiCol_Separator] = colour(60, 60, 60);
  c[ImGuiCol_SeparatorHovered] = colour(150, 150, 150);
  c[ImGuiCol_SeparatorActive] = colour(255, 255, 255);
  c[ImGuiCol_ResizeGrip] = inactive_fill;
  c[ImGuiCol_ResizeGripHovered] = hovered_fill;
  c[ImGuiCol_ResizeGripActive] = active_fill;
  c[ImGuiCol_TextSelectedBg] = selection;
  c[gui::imgui_compat::NAV_HIGHLIGHT] = colour(192, 222, 255);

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
  style.DisabledAlpha = 0.5f;

  style.ScaleAllSizes(context.scale());
  ImGui::GetStyle() = style;
}

}  // namespace vesprin::app
