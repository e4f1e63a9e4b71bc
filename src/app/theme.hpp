// The screen's dark theme and palette. The theme is set on Dear ImGui's
// style on every frame, so the screen looks the same whatever the system's
// light or dark appearance.
#pragma once
#include <imgui.h>

#include <cstdint>

#include "gui/gui.hpp"

namespace vesprin::app {

namespace palette {
// Opaque colours, as Dear ImGui's packed ABGR.
constexpr ImU32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return IM_COL32(r, g, b, 255); }

inline constexpr ImU32 SCREEN_BACKGROUND = rgb(12, 10, 8);
inline constexpr ImU32 FRAME_FILL = rgb(0x18, 0x14, 0x0F);
inline constexpr ImU32 LIST_OUTLINE = rgb(0x5A, 0x48, 0x2C);
inline constexpr ImU32 TEXT_BRIGHT = rgb(0xEC, 0xDC, 0xB2);
inline constexpr ImU32 TEXT_MUTED = rgb(0xBA, 0xAC, 0x92);
inline constexpr ImU32 ROW_SELECTED_FILL = rgb(0x4A, 0x1A, 0x14);
inline constexpr ImU32 PLAY_FILL = rgb(47, 118, 50);
inline constexpr ImU32 PLAY_OUTLINE = rgb(64, 154, 68);
inline constexpr ImU32 PLAY_TEXT = rgb(255, 255, 255);
inline constexpr ImU32 STATUS_TEXT = rgb(186, 172, 146);
inline constexpr ImU32 NON_INTERACTIVE_OUTLINE = rgb(60, 60, 60);
inline constexpr ImU32 SELECTION_STROKE = rgb(192, 222, 255);
}  // namespace palette

// The looks of an interactive widget by state: how its frame's corners are
// rounded and how far its painted rectangle grows beyond its own, in points.
enum class WidgetState { inactive, hovered, active };

struct WidgetShape {
  float corner_radius;
  float expansion;
};

[[nodiscard]] WidgetShape widget_shape(WidgetState state);

// Sets the whole theme on the current Dear ImGui style, scaled to the
// context's display scale.
void apply_theme(const gui::Context& context);

}  // namespace vesprin::app
