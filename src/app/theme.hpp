// The screen's dark theme and palette. The theme is set on Dear ImGui's
// style on every frame, so the screen looks the same whatever the system's
// light or dark appearance.
#pragma once
#include <imgui.h>

#include <cstdint>

#include "gui/gui.hpp"

namespace vesprin::app {

// Every colour of the screen and of the Dear ImGui style: a colour used in
// two places has one entry, or one entry named after the other.
namespace palette {
// Colours as Dear ImGui's packed ABGR; rgb() makes an opaque one.
constexpr ImU32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return IM_COL32(r, g, b, 255); }

// What the screen paints itself.
inline constexpr ImU32 SCREEN_BACKGROUND = rgb(12, 10, 8);
inline constexpr ImU32 FRAME_FILL = rgb(0x18, 0x14, 0x0F);
inline constexpr ImU32 LIST_OUTLINE = rgb(0x5A, 0x48, 0x2C);
inline constexpr ImU32 TEXT_BRIGHT = rgb(0xEC, 0xDC, 0xB2);
inline constexpr ImU32 TEXT_MUTED = rgb(0xBA, 0xAC, 0x92);
inline constexpr ImU32 ROW_SELECTED_FILL = rgb(0x4A, 0x1A, 0x14);
inline constexpr ImU32 PLAY_FILL = rgb(47, 118, 50);
inline constexpr ImU32 PLAY_OUTLINE = rgb(64, 154, 68);
inline constexpr ImU32 PLAY_TEXT = rgb(255, 255, 255);
inline constexpr ImU32 STATUS_TEXT = TEXT_MUTED;
inline constexpr ImU32 NON_INTERACTIVE_OUTLINE = rgb(60, 60, 60);
// The frame around the item that has the keyboard focus: Dear ImGui's
// navigation highlight in the style, which the screen's own buttons draw.
inline constexpr ImU32 SELECTION_STROKE = rgb(192, 222, 255);

// The style's colours for what Dear ImGui draws: the version list's scroll
// bar, and whatever else the screen leaves to it (pop-ups, text selection).
inline constexpr ImU32 NOTHING = IM_COL32(0, 0, 0, 0);  // transparent
inline constexpr ImU32 PANEL = rgb(27, 27, 27);
inline constexpr ImU32 WELL = rgb(10, 10, 10);  // behind frames and scroll bars
inline constexpr ImU32 STYLE_TEXT = rgb(140, 140, 140);
inline constexpr ImU32 WIDGET_FILL = NON_INTERACTIVE_OUTLINE;
inline constexpr ImU32 WIDGET_HOVERED = PLAY_OUTLINE;
inline constexpr ImU32 WIDGET_ACTIVE = rgb(55, 55, 55);
inline constexpr ImU32 HIGHLIGHT = rgb(0, 92, 128);  // headers and selected text
inline constexpr ImU32 CHECK_MARK = rgb(180, 180, 180);
inline constexpr ImU32 SEPARATOR_HOVERED = rgb(150, 150, 150);
inline constexpr ImU32 SEPARATOR_ACTIVE = PLAY_TEXT;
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
