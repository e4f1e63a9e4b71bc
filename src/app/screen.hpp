// The launcher's one screen, rebuilt from LauncherApp on every frame: event
// intake into the status text, a play activation left pending by the frame
// before, the theme, the keys, then the layout top to bottom (header,
// catalogue row, divider row, action row, status line).
#pragma once
#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/launcher_app.hpp"
#include "game/versions.hpp"
#include "gui/gui.hpp"
#include "updater/release/update_event.hpp"

namespace vesprin::app {

// The per-frame operation: drains the update events, runs a pending play
// activation (play_action.hpp), applies the theme, takes the keys and draws
// the whole screen. GUI thread only, between NewFrame() and Render().
void update(LauncherApp& app, gui::Context& context);

// The status line's text for one update event.
[[nodiscard]] std::string status_text(updater::UpdateEvent event);

// The screen's text sizes. The shell is handed TEXT_POINTS at start-up
// (WindowOptions::font_points) and loads a font for each, so a text drawn
// at a TextSize always has its own font.
enum class TextSize : std::uint8_t {
  small,  // the version line, the captions and the status line
  notes,  // a version's notes
  row,    // the rows of the version list
  year,   // "1815" under the title picture
  play,   // the play button's label
};
// In points, by TextSize.
inline constexpr std::array<float, 5> TEXT_POINTS{11.0f, 14.0f, 15.0f, 26.0f, 28.0f};
[[nodiscard]] constexpr float points_of(TextSize size) { return TEXT_POINTS[static_cast<std::size_t>(size)]; }

// What the pieces of the screen draw with: the window's context, its display
// scale and its fonts. Sizes handed to Dear ImGui go through pt().
struct ScreenArea {
  gui::Context& context;
  float scale = 1.0f;

  explicit ScreenArea(gui::Context& c) : context(c), scale(c.scale()) {}
  [[nodiscard]] float pt(float points) const { return points * scale; }
  [[nodiscard]] ImVec2 pt(float x, float y) const { return ImVec2(x * scale, y * scale); }
  // The font at `size` for drawing `text`: every text reaches the screen
  // through here or use_text(), so that the shell has the glyphs of each one.
  [[nodiscard]] ImFont* font_for(TextSize size, std::string_view text) const {
    use_text(size, text);
    return context.font(points_of(size));
  }
  // Announces `text` at `size` when the font is already pushed.
  void use_text(TextSize size, std::string_view text) const { context.use_text(points_of(size), text); }
};

// "Launcher {version}": the header's name line, with the version the update
// check takes as the running one.
[[nodiscard]] std::string launcher_name_line();

// "{name}   ·   {released}": a version's row in the list.
[[nodiscard]] std::string row_label(const game::GameVersion& version);

// The notes of the selected version, or the text for having none.
[[nodiscard]] std::string details_text(const LauncherApp& app);

// A row's text as it fits `width` in the current font: the whole row_label
// when it fits; otherwise the name cut where it meets the date, its start
// kept and "…" in place of the rest, and the separator and date whole.
struct RowText {
  std::string text;
  bool cut = false;
};
[[nodiscard]] RowText fit_row_label(const game::GameVersion& version, float width);

// The lines of a status text at `width` in the current font, the first
// `max_lines` of them: a line break starts a line; a line wraps only at a
// blank, and a word longer than the whole line is broken where the line
// is full.
[[nodiscard]] std::vector<std::string_view> wrap_at_blanks(std::string_view text, float width, std::size_t max_lines);

// The keyboard, before the screen is laid out: Tab and Shift+Tab move the
// focus between the list, the notes (while they scroll) and the play
// button; on the list the arrows, Home and End choose the version, and
// Enter or Space start it, as they do on the play button. A click hides the
// focus frame.
void take_keys(LauncherApp& app, gui::Context& context);

void draw_header(const LauncherApp& app, const ScreenArea& area);
void draw_catalogue_row(LauncherApp& app, const ScreenArea& area);
void draw_version_list(LauncherApp& app, const ScreenArea& area);
void draw_version_details(LauncherApp& app, const ScreenArea& area);
void section_heading(const ScreenArea& area, std::string_view text);
void draw_divider_row(const ScreenArea& area);
void draw_action_row(LauncherApp& app, const ScreenArea& area);
void draw_status_line(const LauncherApp& app, const ScreenArea& area);

}  // namespace vesprin::app
