#include "app/screen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "app/play_action.hpp"
#include "app/theme.hpp"
#include "app/title_size.hpp"
#include "app/update_notice.hpp"
#include "build_config.hpp"
#include "gui/imgui_compat.hpp"

namespace vesprin::app {
namespace {

constexpr std::string_view NO_VERSION_TEXT = "No hay ninguna versión instalada.";

// A row laid out left to right is at least as high as one standard
// interactive widget, and centres lower items in that height.
constexpr float ROW_MIN_HEIGHT = 18.0f;

// The screen's pieces, in points, where the layout needs them ahead.
constexpr float LIST_ROW_WIDTH = 296.0f;
constexpr float LIST_ROW_HEIGHT = 30.0f;
constexpr float FRAME_MIN_HEIGHT = 130.0f;   // both frames of the catalogue row at rest
constexpr float NOTES_MARGIN = 10.0f;        // inside the details frame, on every side
constexpr float NOTES_TEXT_WIDTH = 296.0f;   // the details frame's 316 less its margins
constexpr float ROW_TEXT_MARGIN = 8.0f;      // a cut row's text from the row's ends
constexpr float STATUS_TEXT_WIDTH = 640.0f;  // the status line within the screen's side margins of 40
constexpr float STATUS_AREA_HEIGHT = 30.0f;  // at least
constexpr float FOCUS_FRAME_WIDTH = 1.5f;
constexpr float TOOLTIP_TEXT_WIDTH = 640.0f;  // a tooltip wraps longer texts

// From the bottom of the catalogue row to the top of the status area: the
// stacked spacing and gap, the divider row, the spacing and gap, the action
// row (`play_height`), the spacing and gap.
float below_catalogue_row(const ScreenArea& area, float play_height) {
  return area.pt(3 + 14 + ROW_MIN_HEIGHT + 3 + 14) + play_height + area.pt(3 + 10);
}

// Moves the layout down by `points` without adding an item, so the gap comes
// on top of the standard stacked spacing.
void vertical_gap(const ScreenArea& area, float points) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + area.pt(points));
}

// Moves the start of the current line right by `points`.
void horizontal_gap(const ScreenArea& area, float points) {
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + area.pt(points));
}

class FontScope {
 public:
  explicit FontScope(ImFont* font) { ImGui::PushFont(font); }
  ~FontScope() { ImGui::PopFont(); }
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;
};

// A label centred across `width`, starting at the line's left edge `left`.
void centred_label(std::string_view text, ImU32 colour, float left, float width) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const float text_width = ImGui::CalcTextSize(begin, end, false).x;
  ImGui::SetCursorPosX(left + std::max(0.0f, (width - text_width) * 0.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(begin, end);
  ImGui::PopStyleColor();
}

struct ButtonLook {
  ImU32 fill;
  ImU32 outline;
  float outline_width;  // points; 0 draws none
  ImU32 text;
  TextSize text_size;
};

// The frame around the piece that has the keyboard's focus, drawn just
// outside `min`..`max`.
void draw_focus_frame(ImDrawList* draw, ImVec2 min, ImVec2 max, float rounding, const ScreenArea& area) {
  const float out = area.pt(FOCUS_FRAME_WIDTH) * 0.5f;
  draw->AddRect(ImVec2(min.x - out, min.y - out), ImVec2(max.x + out, max.y + out),
                ImGui::GetColorU32(gui::imgui_compat::NAV_HIGHLIGHT), rounding, 0, area.pt(FOCUS_FRAME_WIDTH));
}

// A button's label: centred in it, or from its left, ROW_TEXT_MARGIN in.
struct ButtonLabel {
  std::string_view text;
  bool centred = true;
};

// A button painted by the screen itself: Dear ImGui's own buttons keep one
// corner radius and never grow, while the theme gives each state its own.
// Activated by a click (the keyboard's activation is take_keys'); `focused`
// draws the focus frame around it.
bool framed_button(const char* id, ButtonLabel label, ImVec2 size, const ButtonLook& look, bool focused,
                   const ScreenArea& area) {
  const bool activated = ImGui::InvisibleButton(id, size);
  const WidgetState state = ImGui::IsItemActive()    ? WidgetState::active
                            : ImGui::IsItemHovered() ? WidgetState::hovered
                                                     : WidgetState::inactive;
  const WidgetShape shape = widget_shape(state);
  const float grow = area.pt(shape.expansion);
  const float rounding = area.pt(shape.corner_radius);
  const ImVec2 item_min = ImGui::GetItemRectMin();
  const ImVec2 item_max = ImGui::GetItemRectMax();
  const ImVec2 min(item_min.x - grow, item_min.y - grow);
  const ImVec2 max(item_max.x + grow, item_max.y + grow);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(min, max, ImGui::GetColorU32(look.fill), rounding);
  if (look.outline_width > 0.0f) {
    draw->AddRect(min, max, ImGui::GetColorU32(look.outline), rounding, 0, area.pt(look.outline_width));
  }
  if (focused) draw_focus_frame(draw, min, max, rounding, area);

  const FontScope font(area.font_for(look.text_size, label.text));
  const char* begin = label.text.data();
  const char* end = begin + label.text.size();
  const ImVec2 text_size = ImGui::CalcTextSize(begin, end, false);
  const float left = label.centred ? item_min.x + (size.x - text_size.x) * 0.5f : item_min.x + area.pt(ROW_TEXT_MARGIN);
  const ImVec2 text_pos(std::floor(left), std::floor(item_min.y + (size.y - text_size.y) * 0.5f));
  draw->AddText(text_pos, ImGui::GetColorU32(look.text), begin, end);
  return activated;
}

// The width of `text` in the current font, character by character as Dear
// ImGui advances through it.
float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false).x; }

// A tooltip at the pointer with `text` in the row's font and bright colour.
void tooltip(std::string_view text, const ScreenArea& area) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, area.pt(8, 5));
  ImGui::BeginTooltip();
  {
    const FontScope font(area.font_for(TextSize::row, text));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::TEXT_BRIGHT);
    ImGui::PushTextWrapPos(area.pt(TOOLTIP_TEXT_WIDTH));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  ImGui::EndTooltip();
  ImGui::PopStyleVar();
}

// How far the ink of `text` in the current font may reach below the last of
// its lines: a few glyphs (Greek "η", for one) go lower than the font's
// descent, which is where Dear ImGui ends a line.
float ink_below_lines(std::string_view text) {
  ImFont* font = ImGui::GetFont();
  const float font_scale = ImGui::GetFontSize() / font->FontSize;
  float below = 0.0f;
  while (!text.empty()) {
    const auto [c, bytes] = gui::imgui_compat::read_character(text);
    text.remove_prefix(std::min(bytes, text.size()));
    if (const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(c)); glyph != nullptr) {
      below = std::max(below, glyph->Y1 * font_scale - ImGui::GetFontSize());
    }
  }
  return below;
}

}  // namespace

std::string status_text(updater::UpdateEvent event) {
  return std::visit(
      [](auto&& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, updater::update_event::Checking>) {
          return "Comprobando actualizaciones…";
        } else if constexpr (std::is_same_v<E, updater::update_event::Downloading>) {
          return "Descargando launcher " + std::move(e.version) + "…";
        } else if constexpr (std::is_same_v<E, updater::update_event::Progress>) {
          if (!e.total || *e.total == 0) return "Descargando actualización…";
          constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
          const std::uint64_t product = e.downloaded > MAX / 100 ? MAX : e.downloaded * 100;
          const std::uint64_t percent = std::min<std::uint64_t>(product / *e.total, 100);
          return "Descargando actualización… " + std::to_string(percent) + "%";
        } else if constexpr (std::is_same_v<E, updater::update_event::Installing>) {
          return "Instalando la actualización…";
        } else if constexpr (std::is_same_v<E, updater::update_event::UpToDate>) {
          return "Todo al día.";
        } else {
          static_assert(std::is_same_v<E, updater::update_event::Failed>);
          return "Sin comprobar actualizaciones: " + std::move(e.message);
        }
      },
      std::move(event));
}

constexpr std::string_view ROW_SEPARATOR = "   ·   ";
constexpr std::string_view ELLIPSIS = "…";

std::string row_label(const game::GameVersion& version) {
  return version.name + std::string(ROW_SEPARATOR) + version.released;
}

RowText fit_row_label(const game::GameVersion& version, float width) {
  std::string label = row_label(version);
  if (text_width(label) <= width) return {std::move(label), false};
  const std::string date = std::string(ROW_SEPARATOR) + version.released;
  const float room = width - text_width(date) - text_width(ELLIPSIS);
  // The longest start of the name that leaves room for "…" and the date.
  ImFont* font = ImGui::GetFont();
  const float font_scale = ImGui::GetFontSize() / font->FontSize;
  std::string_view name = version.name;
  std::size_t kept = 0;
  float used = 0.0f;
  while (kept < name.size()) {
    const auto [c, bytes] = gui::imgui_compat::read_character(name.substr(kept));
    const float advance = font->GetCharAdvance(static_cast<ImWchar>(c)) * font_scale;
    if (used + advance > room) break;
    used += advance;
    kept += std::min(bytes, name.size() - kept);
  }
  name = name.substr(0, kept);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  return {std::string(name) + std::string(ELLIPSIS) + date, true};
}

std::vector<std::string_view> wrap_at_blanks(std::string_view text, float width, std::size_t max_lines) {
  std::vector<std::string_view> lines;
  ImFont* font = ImGui::GetFont();
  const float font_scale = ImGui::GetFontSize() / font->FontSize;
  const auto blank = [](char32_t c) { return c == ' ' || c == '\t'; };
  const auto trimmed = [](std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
  };
  std::size_t paragraph_start = 0;
  while (paragraph_start <= text.size() && lines.size() < max_lines) {
    std::size_t paragraph_end = text.find('\n', paragraph_start);
    if (paragraph_end == std::string_view::npos) paragraph_end = text.size();
    const std::string_view paragraph = text.substr(paragraph_start, paragraph_end - paragraph_start);
    paragraph_start = paragraph_end + 1;

    std::size_t start = 0;
    do {
      // Up to where the line is full; blanks may hang past its end.
      float used = 0.0f;
      std::size_t at = start;
      std::size_t last_blank = std::string_view::npos;
      std::size_t full = std::string_view::npos;
      while (at < paragraph.size()) {
        const auto [c, bytes] = gui::imgui_compat::read_character(paragraph.substr(at));
        const float advance = font->GetCharAdvance(static_cast<ImWchar>(c)) * font_scale;
        if (blank(c)) {
          last_blank = at;
        } else if (used + advance > width && at > start) {
          full = at;
          break;
        }
        used += advance;
        at += std::min(bytes, paragraph.size() - at);
      }
      if (full == std::string_view::npos) {
        lines.push_back(trimmed(paragraph.substr(start)));
        break;
      }
      // At the last blank of the line, or, for a word longer than the line,
      // where the line is full.
      const std::size_t stop = last_blank != std::string_view::npos && last_blank > start ? last_blank : full;
      lines.push_back(trimmed(paragraph.substr(start, stop - start)));
      start = stop;
      while (start < paragraph.size() && (paragraph[start] == ' ' || paragraph[start] == '\t')) ++start;
    } while (start < paragraph.size() && lines.size() < max_lines);
  }
  return lines;
}

std::string launcher_name_line() { return "Launcher " + std::string(CURRENT_VERSION); }

std::string details_text(const LauncherApp& app) {
  if (app.selected && *app.selected < app.versions.size()) return app.versions[*app.selected].notes;
  return std::string(NO_VERSION_TEXT);
}

void update(LauncherApp& app, gui::Context& context) {
  while (auto event = app.update_events.try_receive()) {
    if (keeps_update_notice(app.status, *event)) continue;
    app.status = status_text(std::move(*event));
  }
  // A play activation of an earlier frame, now that its opening text is on
  // screen. Events that come in while its check holds the window are taken
  // in the next frame.
  (void)run_pending_play(app, context);

  apply_theme(context);
  take_keys(app, context);

  const ScreenArea area(context);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  // The keys reach the screen from the first one on.
  if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_AnyWindow)) ImGui::SetNextWindowFocus();
  ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::SCREEN_BACKGROUND);
  // Dear ImGui's own keyboard navigation is off: take_keys gives the keys
  // their meaning on this screen.
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoNav);
  ImGui::PopStyleColor();

  vertical_gap(area, 8);
  ImGui::BeginGroup();
  draw_header(app, area);
  ImGui::EndGroup();
  vertical_gap(area, 3);
  draw_catalogue_row(app, area);
  vertical_gap(area, 14);
  draw_divider_row(area);
  vertical_gap(area, 14);
  draw_action_row(app, area);
  vertical_gap(area, 10);
  draw_status_line(app, area);

  ImGui::End();
}

namespace {

// The pieces the focus moves through, in order: the notes only while they
// scroll, the play button only while it is enabled.
Focus next_focus(const LauncherApp& app, bool backwards) {
  std::vector<Focus> order{Focus::list};
  if (app.notes_scroll) order.push_back(Focus::notes);
  if (app.selected) order.push_back(Focus::play);
  const auto at = std::find(order.begin(), order.end(), app.focus);
  const std::size_t index = at == order.end() ? 0 : static_cast<std::size_t>(at - order.begin());
  const std::size_t count = order.size();
  return order[backwards ? (index + count - 1) % count : (index + 1) % count];
}

// The arrows, Home and End on the list: the version they choose, if any.
std::optional<std::size_t> chosen_by_keys(const LauncherApp& app) {
  using gui::imgui_compat::key_pressed;
  if (app.versions.empty()) return std::nullopt;
  const std::size_t last = app.versions.size() - 1;
  const std::size_t current = std::min(app.selected.value_or(0), last);
  if (key_pressed(ImGuiKey_Home, false)) return 0;
  if (key_pressed(ImGuiKey_End, false)) return last;
  if (key_pressed(ImGuiKey_UpArrow, true)) return current == 0 ? 0 : current - 1;
  if (key_pressed(ImGuiKey_DownArrow, true)) return std::min(current + 1, last);
  return std::nullopt;
}

bool activation_key_pressed() {
  using gui::imgui_compat::key_pressed;
  return key_pressed(ImGuiKey_Enter, false) || key_pressed(ImGuiKey_KeyPadEnter, false) ||
         key_pressed(ImGuiKey_Space, false);
}

bool notes_key_pressed() {
  using gui::imgui_compat::key_pressed;
  for (const ImGuiKey key :
       {ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_PageUp, ImGuiKey_PageDown, ImGuiKey_Home, ImGuiKey_End}) {
    if (key_pressed(key, true)) return true;
  }
  return false;
}

// Inside the details frame, while it has the focus: the arrows scroll by a
// line, Page Up and Page Down by the frame's height less a line, Home and
// End to either end.
void scroll_notes_with_keys(const LauncherApp& app, const ScreenArea& area) {
  using gui::imgui_compat::key_pressed;
  if (app.focus != Focus::notes) return;
  const float line = ImGui::GetTextLineHeightWithSpacing();
  const float page = std::max(line, ImGui::GetWindowHeight() - area.pt(2 * NOTES_MARGIN) - line);
  float y = ImGui::GetScrollY();
  if (key_pressed(ImGuiKey_UpArrow, true)) y -= line;
  if (key_pressed(ImGuiKey_DownArrow, true)) y += line;
  if (key_pressed(ImGuiKey_PageUp, true)) y -= page;
  if (key_pressed(ImGuiKey_PageDown, true)) y += page;
  if (key_pressed(ImGuiKey_Home, false)) y = 0;
  if (key_pressed(ImGuiKey_End, false)) y = ImGui::GetScrollMaxY();
  if (y != ImGui::GetScrollY()) ImGui::SetScrollY(std::clamp(y, 0.0f, ImGui::GetScrollMaxY()));
}

}  // namespace

void take_keys(LauncherApp& app, gui::Context& context) {
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
    app.focus_visible = false;
  }
  if (app.focus == Focus::notes && !app.notes_scroll) app.focus = Focus::list;
  if (app.focus == Focus::play && !app.selected) app.focus = Focus::list;
  if (gui::imgui_compat::key_pressed(ImGuiKey_Tab, true)) {
    app.focus = next_focus(app, ImGui::GetIO().KeyShift);
    app.focus_visible = true;
    return;
  }
  switch (app.focus) {
    case Focus::list:
      if (const auto chosen = chosen_by_keys(app)) {
        app.focus_visible = true;
        if (chosen != app.selected) {
          app.selected = chosen;
          app.reveal_selected = true;
        }
      }
      break;
    case Focus::notes:
      // The frame scrolls itself while it is drawn (scroll_notes_with_keys).
      if (notes_key_pressed()) app.focus_visible = true;
      break;
    case Focus::play: break;
  }
  if (app.focus != Focus::notes && activation_key_pressed()) {
    app.focus_visible = true;
    play_selected(app, context);
  }
}

void draw_header(const LauncherApp& app, const ScreenArea& area) {
  const float left = ImGui::GetCursorPosX();
  const float width = ImGui::GetContentRegionAvail().x;

  const ImVec2 texture_size = app.title_texture.size();
  const float picture_height = (texture_size.y / texture_size.x) * TITLE_POINTS;
  const ImVec2 picture_size = area.pt(TITLE_POINTS, picture_height);
  ImGui::SetCursorPosX(left + (width - picture_size.x) * 0.5f);
  ImGui::Image(app.title_texture.id(), picture_size);

  {
    const FontScope font(area.font_for(TextSize::year, "1815"));
    centred_label("1815", palette::TEXT_BRIGHT, left, width);
  }
  {
    const std::string name = launcher_name_line();
    const FontScope font(area.font_for(TextSize::small, name));
    centred_label(name, palette::TEXT_MUTED, left, width);
  }
}

void section_heading(const ScreenArea& area, std::string_view text) {
  const FontScope font(area.font_for(TextSize::small, text));
  ImGui::PushStyleColor(ImGuiCol_Text, palette::TEXT_MUTED);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void draw_catalogue_row(LauncherApp& app, const ScreenArea& area) {
  horizontal_gap(area, 40);
  ImGui::BeginGroup();
  draw_version_list(app, area);
  ImGui::EndGroup();
  ImGui::SameLine(0.0f, area.pt(8 + 24));
  ImGui::BeginGroup();
  draw_version_details(app, area);
  ImGui::EndGroup();
}

namespace {

// Scrolls the list so that the row just drawn is wholly in view, inside
// the list's `padding`.
void reveal_last_item(float padding) {
  const float top = ImGui::GetItemRectMin().y - ImGui::GetWindowPos().y;
  const float bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y;
  const float view_bottom = ImGui::GetWindowHeight() - padding;
  if (top < padding) {
    ImGui::SetScrollY(ImGui::GetScrollY() - (padding - top));
  } else if (bottom > view_bottom) {
    ImGui::SetScrollY(ImGui::GetScrollY() + (bottom - view_bottom));
  }
}

// One row of the list: its label cut to the row where it must be, the
// whole of it in a tooltip while a cut row is hovered. Whether it was
// clicked.
bool version_row(const game::GameVersion& version, bool is_selected, const ScreenArea& area) {
  const ButtonLook look{is_selected ? palette::ROW_SELECTED_FILL : palette::FRAME_FILL, 0, 0.0f,
                        is_selected ? palette::TEXT_BRIGHT : palette::TEXT_MUTED, TextSize::row};
  RowText fitted;
  {
    const std::string whole = row_label(version);
    const FontScope font(area.font_for(TextSize::row, whole));
    fitted = fit_row_label(version, area.pt(LIST_ROW_WIDTH - 2 * ROW_TEXT_MARGIN));
  }
  const bool clicked = framed_button("row", ButtonLabel{fitted.text, !fitted.cut},
                                     area.pt(LIST_ROW_WIDTH, LIST_ROW_HEIGHT), look, false, area);
  if (fitted.cut && ImGui::IsItemHovered()) tooltip(row_label(version), area);
  return clicked;
}

}  // namespace

void draw_version_list(LauncherApp& app, const ScreenArea& area) {
  section_heading(area, "VERSIÓN");
  vertical_gap(area, 4);

  // The frame is the viewport's own window: its border is the 1-point
  // outline inside the edge, its padding keeps the rows clear of it.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, palette::FRAME_FILL);
  ImGui::PushStyleColor(ImGuiCol_Border, palette::LIST_OUTLINE);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, area.pt(1));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, area.pt(1, 1));
  gui::imgui_compat::begin_child("versions", area.pt(300, FRAME_MIN_HEIGHT),
                                 {.border = true, .flags = ImGuiWindowFlags_NoNav});
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);

  for (std::size_t i = 0; i < app.versions.size(); ++i) {
    const bool is_selected = app.selected && *app.selected == i;
    ImGui::PushID(static_cast<int>(i));
    if (version_row(app.versions[i], is_selected, area)) {
      app.selected = i;
      app.focus = Focus::list;
    }
    if (is_selected && app.reveal_selected) {
      reveal_last_item(area.pt(1));
      app.reveal_selected = false;
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
  if (app.focus == Focus::list && app.focus_visible) {
    draw_focus_frame(ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), 0.0f, area);
  }
}

namespace {

// The size of the play button: its minimum, or more for a label that needs it.
ImVec2 play_button_size(const ScreenArea& area, std::string_view label) {
  ImVec2 size = area.pt(640, 76);
  const FontScope scope(area.font_for(TextSize::play, label));
  const ImVec2 text = ImGui::CalcTextSize(label.data(), label.data() + label.size());
  size.x = std::max(size.x, text.x + area.pt(8));
  size.y = std::max(size.y, text.y + area.pt(4));
  return size;
}

constexpr std::string_view PLAY_LABEL = "JUGAR";

// How many of the status text's lines fit in `room` (pixels), at least one.
std::size_t status_lines_in(float room) {
  const float line = ImGui::GetTextLineHeightWithSpacing();
  return 1 + static_cast<std::size_t>(std::max(0.0f, room - ImGui::GetTextLineHeight() + 0.5f) / line);
}

// The status line's lines for an area starting `room` pixels above the
// window's lower edge, and the area's height.
struct StatusLayout {
  std::vector<std::string_view> lines;
  float height = 0.0f;
};

StatusLayout status_layout(const LauncherApp& app, const ScreenArea& area, float room) {
  // Lines below the window's lower edge can never show (the window does not
  // scroll), so only those above it are laid out: a failure text quoting a
  // server's answer can be megabytes long, and wrapping all of it on every
  // frame would stall the window.
  const FontScope font(area.font_for(TextSize::small, ""));
  StatusLayout layout;
  layout.lines = wrap_at_blanks(app.status, area.pt(STATUS_TEXT_WIDTH), status_lines_in(room));
  const float text_height =
      static_cast<float>(layout.lines.size()) * ImGui::GetTextLineHeightWithSpacing() - ImGui::GetStyle().ItemSpacing.y;
  layout.height = std::max(area.pt(STATUS_AREA_HEIGHT), text_height);
  return layout;
}

// The tallest the details frame may grow from `frame_top` (pixels from the
// window's top) before the divider, the action row or the status area would
// leave the window. Never less than the frame at rest. The status text
// keeps the lines that fit below a frame at rest.
float notes_frame_limit(const LauncherApp& app, const ScreenArea& area, float frame_top) {
  const float window_height = ImGui::GetWindowHeight();
  const float below = below_catalogue_row(area, play_button_size(area, PLAY_LABEL).y);
  const float status_top_at_rest = frame_top + area.pt(FRAME_MIN_HEIGHT) + below;
  const float room = window_height - status_top_at_rest;
  const float status_height = status_layout(app, area, room).height;
  return area.pt(FRAME_MIN_HEIGHT) + std::max(0.0f, room - status_height);
}

}  // namespace

void draw_version_details(LauncherApp& app, const ScreenArea& area) {
  section_heading(area, "NOVEDADES");
  vertical_gap(area, 4);

  const float frame_top = ImGui::GetCursorPosY();
  const float frame_limit = notes_frame_limit(app, area, frame_top);
  const std::string text = details_text(app);
  const FontScope font(area.font_for(TextSize::notes, text));
  const float margins = area.pt(2 * NOTES_MARGIN);
  const auto text_height = [&](float wrap_width) {
    // The ink of a few glyphs reaches below the last line; the margin stays
    // below all of it.
    return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap_width).y + ink_below_lines(text);
  };
  float wrap_width = area.pt(NOTES_TEXT_WIDTH);
  // The frame grows with the notes until it reaches its limit; from there on
  // the notes scroll inside it, beside a scroll bar.
  float frame_height = std::max(area.pt(110), text_height(wrap_width)) + margins;
  app.notes_scroll = frame_height > frame_limit + 0.5f;
  if (app.notes_scroll) {
    wrap_width -= ImGui::GetStyle().ScrollbarSize;
    frame_height = frame_limit;
  }

  ImGui::PushStyleColor(ImGuiCol_ChildBg, palette::FRAME_FILL);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, area.pt(NOTES_MARGIN, NOTES_MARGIN));
  const ImGuiWindowFlags scrolling = app.notes_scroll
                                         ? ImGuiWindowFlags_AlwaysVerticalScrollbar
                                         : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  // Padded although borderless: the margin of 10 on every side.
  gui::imgui_compat::begin_child("notes", ImVec2(area.pt(316), frame_height),
                                 {.padded = true, .flags = ImGuiWindowFlags_NoNav | scrolling});
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();

  if (app.notes_shown != app.selected) {
    ImGui::SetScrollY(0.0f);  // another version's notes start at the top
    app.notes_shown = app.selected;
  }
  if (app.notes_scroll) {
    scroll_notes_with_keys(app, area);
    // Scrolled text keeps the margin of 10 too: it is cut off there.
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const float margin = area.pt(NOTES_MARGIN);
    ImGui::PushClipRect(ImVec2(pos.x + margin, pos.y + margin),
                        ImVec2(pos.x + margin + wrap_width, pos.y + size.y - margin), true);
  }
  ImGui::PushStyleColor(ImGuiCol_Text, palette::TEXT_MUTED);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  if (app.notes_scroll) {
    ImGui::Dummy(ImVec2(0.0f, ink_below_lines(text)));
    ImGui::PopClipRect();
  }
  ImGui::EndChild();

  if (app.notes_scroll && ImGui::IsItemClicked(ImGuiMouseButton_Left)) app.focus = Focus::notes;
  if (app.notes_scroll && app.focus == Focus::notes && app.focus_visible) {
    draw_focus_frame(ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), 0.0f, area);
  }
}

void draw_divider_row(const ScreenArea& area) {
  horizontal_gap(area, 40);
  const ImVec2 row_top_left = ImGui::GetCursorScreenPos();
  const ImVec2 size = area.pt(640, 1);
  const float row_height = area.pt(ROW_MIN_HEIGHT);
  ImGui::Dummy(ImVec2(size.x, row_height));
  // The line's 1-point area sits in the middle of the row. A 1-point stroke
  // through the middle of that area covers it exactly; filling it keeps the
  // line crisp at any scale.
  const ImVec2 top_left(row_top_left.x, row_top_left.y + (row_height - size.y) * 0.5f);
  ImGui::GetWindowDrawList()->AddRectFilled(top_left, ImVec2(top_left.x + size.x, top_left.y + size.y),
                                            ImGui::GetColorU32(palette::NON_INTERACTIVE_OUTLINE));
}

void draw_action_row(LauncherApp& app, const ScreenArea& area) {
  horizontal_gap(area, 40);
  const ImVec2 size = play_button_size(area, PLAY_LABEL);
  ImGui::BeginDisabled(!app.selected.has_value());
  const ButtonLook look{palette::PLAY_FILL, palette::PLAY_OUTLINE, 1.0f, palette::PLAY_TEXT, TextSize::play};
  const bool focused = app.focus == Focus::play && app.focus_visible;
  const bool activated = framed_button("play", ButtonLabel{PLAY_LABEL}, size, look, focused, area);
  ImGui::EndDisabled();
  if (activated) {
    app.focus = Focus::play;
    play_selected(app, area.context);
  }
}

void draw_status_line(const LauncherApp& app, const ScreenArea& area) {
  const ImVec2 start = ImGui::GetCursorPos();
  const float width = area.pt(720);
  const StatusLayout layout = status_layout(app, area, ImGui::GetWindowHeight() - start.y);
  const FontScope font(area.font_for(TextSize::small, ""));
  ImGui::BeginGroup();
  // Each line centred across the window, so within the side margins.
  for (const std::string_view line : layout.lines) {
    area.use_text(TextSize::small, line);
    centred_label(line, palette::STATUS_TEXT, start.x, width);
  }
  // The area keeps its height when the text needs less.
  ImGui::SetCursorPos(start);
  ImGui::Dummy(ImVec2(width, layout.height));
  ImGui::EndGroup();
}

}  // namespace vesprin::app
