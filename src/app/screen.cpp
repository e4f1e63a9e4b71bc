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
  const float text_width = ImGui::CalcTextSize(begin, end).x;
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

// A button painted by the screen itself: Dear ImGui's own buttons keep one
// corner radius and never grow, while the theme gives each state its own.
// Activated by a click or by the keyboard's activation of the focused item.
bool framed_button(const char* id, std::string_view label, ImVec2 size, const ButtonLook& look,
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
  if (ImGui::IsItemFocused() && ImGui::GetIO().NavVisible) {
    draw->AddRect(min, max, ImGui::GetColorU32(gui::imgui_compat::NAV_HIGHLIGHT), rounding, 0, area.pt(1.5f));
  }

  const FontScope font(area.font_for(look.text_size, label));
  const char* begin = label.data();
  const char* end = begin + label.size();
  const ImVec2 text_size = ImGui::CalcTextSize(begin, end);
  const ImVec2 text_pos(std::floor(item_min.x + (size.x - text_size.x) * 0.5f),
                        std::floor(item_min.y + (size.y - text_size.y) * 0.5f));
  draw->AddText(text_pos, ImGui::GetColorU32(look.text), begin, end);
  return activated;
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

// Splits `text` into the lines it takes at `width` with the current font:
// at its line breaks, then between words; the first `max_lines` of them.
std::vector<std::string_view> wrap_lines(std::string_view text, float width, std::size_t max_lines) {
  std::vector<std::string_view> lines;
  ImFont* font = ImGui::GetFont();
  const float font_scale = ImGui::GetFontSize() / font->FontSize;
  std::size_t start = 0;
  while (start <= text.size() && lines.size() < max_lines) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string_view::npos) stop = text.size();
    const char* s = text.data() + start;
    const char* paragraph_end = text.data() + stop;
    do {
      const char* line_end = font->CalcWordWrapPositionA(font_scale, s, paragraph_end, width);
      if (line_end == s && s < paragraph_end) ++line_end;  // a word wider than the line
      const char* trimmed = line_end;
      while (trimmed > s && (trimmed[-1] == ' ' || trimmed[-1] == '\t')) --trimmed;
      lines.emplace_back(s, static_cast<std::size_t>(trimmed - s));
      s = line_end;
      while (s < paragraph_end && (*s == ' ' || *s == '\t')) ++s;
    } while (s < paragraph_end && lines.size() < max_lines);
    start = stop + 1;
  }
  return lines;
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

std::string row_label(const game::GameVersion& version) { return version.name + "   ·   " + version.released; }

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

  apply_theme(context);

  const ScreenArea area(context);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  // Keyboard navigation needs a focused window from the first key on.
  if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_AnyWindow)) ImGui::SetNextWindowFocus();
  ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::SCREEN_BACKGROUND);
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus);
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
  draw_version_list(app.versions, app.selected, area);
  ImGui::EndGroup();
  ImGui::SameLine(0.0f, area.pt(8 + 24));
  ImGui::BeginGroup();
  draw_version_details(app, area);
  ImGui::EndGroup();
}

void draw_version_list(const std::vector<game::GameVersion>& versions, std::optional<std::size_t>& selected,
                       const ScreenArea& area) {
  section_heading(area, "VERSIÓN");
  vertical_gap(area, 4);

  // The frame is the viewport's own window: its border is the 1-point
  // outline inside the edge, its padding keeps the rows clear of it.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, palette::FRAME_FILL);
  ImGui::PushStyleColor(ImGuiCol_Border, palette::LIST_OUTLINE);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, area.pt(1));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, area.pt(1, 1));
  // Flattened, so that the arrow keys move between the rows and the rest of
  // the screen as if the list were part of it.
  gui::imgui_compat::begin_child("versions", area.pt(300, 130), {.border = true, .nav_flattened = true});
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);

  for (std::size_t i = 0; i < versions.size(); ++i) {
    const bool is_selected = selected && *selected == i;
    const ButtonLook look{is_selected ? palette::ROW_SELECTED_FILL : palette::FRAME_FILL, 0, 0.0f,
                          is_selected ? palette::TEXT_BRIGHT : palette::TEXT_MUTED, TextSize::row};
    ImGui::PushID(static_cast<int>(i));
    if (framed_button("row", row_label(versions[i]), area.pt(296, 30), look, area)) selected = i;
    if (is_selected) ImGui::SetItemDefaultFocus();
    ImGui::PopID();
  }
  ImGui::EndChild();
}

void draw_version_details(const LauncherApp& app, const ScreenArea& area) {
  section_heading(area, "NOVEDADES");
  vertical_gap(area, 4);

  const std::string text = details_text(app);
  const FontScope font(area.font_for(TextSize::notes, text));
  const float wrap_width = area.pt(296);
  const float text_height = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap_width).y;
  // The frame grows with the notes instead of scrolling, keeping its margin
  // below all of their ink.
  const float content_height = std::max(area.pt(110), text_height + ink_below_lines(text));

  ImGui::PushStyleColor(ImGuiCol_ChildBg, palette::FRAME_FILL);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, area.pt(10, 10));
  // Padded although borderless: the margin of 10 on every side.
  gui::imgui_compat::begin_child(
      "notes", ImVec2(area.pt(316), content_height + area.pt(20)),
      {.padded = true, .flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse});
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();

  ImGui::PushStyleColor(ImGuiCol_Text, palette::TEXT_MUTED);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::EndChild();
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
  constexpr std::string_view LABEL = "JUGAR";
  ImFont* font = area.font_for(TextSize::play, LABEL);
  ImVec2 size = area.pt(640, 76);
  {
    const FontScope scope(font);
    const ImVec2 text = ImGui::CalcTextSize(LABEL.data(), LABEL.data() + LABEL.size());
    size.x = std::max(size.x, text.x + area.pt(8));
    size.y = std::max(size.y, text.y + area.pt(4));
  }
  ImGui::BeginDisabled(!app.selected.has_value());
  const ButtonLook look{palette::PLAY_FILL, palette::PLAY_OUTLINE, 1.0f, palette::PLAY_TEXT, TextSize::play};
  const bool activated = framed_button("play", LABEL, size, look, area);
  ImGui::EndDisabled();
  if (activated) play_selected(app, area.context);
}

void draw_status_line(const LauncherApp& app, const ScreenArea& area) {
  // The glyphs are asked for line by line below, for the lines laid out.
  const FontScope font(area.font_for(TextSize::small, ""));
  const ImVec2 start = ImGui::GetCursorPos();
  const float width = area.pt(720);
  // Lines below the window's lower edge can never show (the window does not
  // scroll), so only those above it are laid out: a failure text quoting a
  // server's answer can be megabytes long, and wrapping all of it on every
  // frame would stall the window.
  const float room = ImGui::GetWindowHeight() - start.y;
  const std::size_t max_lines =
      1 + static_cast<std::size_t>(std::max(0.0f, room) / ImGui::GetTextLineHeightWithSpacing());
  ImGui::BeginGroup();
  for (const std::string_view line : wrap_lines(app.status, width, max_lines)) {
    area.use_text(TextSize::small, line);
    centred_label(line, palette::STATUS_TEXT, start.x, width);
  }
  // The area keeps its height when the text needs less.
  ImGui::SetCursorPos(start);
  ImGui::Dummy(area.pt(720, 30));
  ImGui::EndGroup();
}

}  // namespace vesprin::app
