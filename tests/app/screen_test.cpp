// The launcher screen, frame by frame without a window: where its pieces
// are, how they look, and how clicks, keys and update events change it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/theme.hpp"
#include "gui/imgui_compat.hpp"
#include "headless_screen.hpp"
#include "updater/release/channel.hpp"

namespace vesprin::test {
namespace {

using Screen = HeadlessScreen;

// Positions come out of float arithmetic in Dear ImGui.
#define EXPECT_AT(actual, expected) EXPECT_NEAR((actual), (expected), 0.01f)

ImVec2 centre(const Box& box) { return ImVec2((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f); }

// The rectangle of row `index` of the version list, as laid out at rest.
Box row_box(std::size_t index) {
  const Box frame = HeadlessScreen::window_box("versions");
  const float top = frame.min.y + 1 + static_cast<float>(index) * 33;
  return {ImVec2(frame.min.x + 1, top), ImVec2(frame.min.x + 297, top + 30)};
}

// The status line's lines as drawn below `below`: their glyphs, grouped by
// line (each centred line starts left of where the one before it ended).
std::vector<std::vector<HeadlessScreen::Glyph>> status_lines_drawn(float below) {
  std::vector<std::vector<HeadlessScreen::Glyph>> lines;
  for (const auto& g : HeadlessScreen::glyphs("")) {
    if (g.colour != app::palette::STATUS_TEXT || g.pos.y < below) continue;
    if (lines.empty() || g.pos.x < lines.back().back().pos.x) lines.emplace_back();
    lines.back().push_back(g);
  }
  return lines;
}

TEST_F(Screen, HeaderPictureIs300WideKeepsItsAspectAndIsCentred) {
  set_versions(numbered_versions(2));
  frame();
  const auto picture = texture_box("", TITLE_TEXTURE_ID);
  ASSERT_TRUE(picture);
  EXPECT_AT(picture->min.x, 210.0f);
  EXPECT_AT(picture->width(), 300.0f);
  EXPECT_NEAR(picture->height(), 98.73f, 0.005f);
  EXPECT_AT(picture->min.y, 8.0f);
  const std::string header = "1815" + without_blanks(app::launcher_name_line());
  EXPECT_EQ(without_blanks(drawn_text("")).substr(0, header.size()), header);
}

// Top to bottom: each piece below the last, after the stacked spacing of 3
// and the screen's own gap. Dear ImGui puts each new line on a whole pixel,
// hence the tolerance of 1.
TEST_F(Screen, PiecesAreStackedWithTheScreensGaps) {
  set_versions(numbered_versions(2));
  app.status = "Todo al día.";
  frame();
  // Where the line of text that `glyph` belongs to starts.
  const auto line_top = [&](const Glyph& glyph, float points) {
    ImFont* font = context().font(points);
    return glyph.pos.y - font->FindGlyph(static_cast<ImWchar>(glyph.text[0]))->Y0;
  };
  const auto first_glyph = [](std::string_view text, ImU32 colour, float min_y) {
    for (const Glyph& g : glyphs("")) {
      if (g.text == text && g.colour == colour && g.pos.y >= min_y) return g;
    }
    ADD_FAILURE() << "no glyph " << text;
    return Glyph{};
  };

  const auto picture = texture_box("", TITLE_TEXTURE_ID);
  ASSERT_TRUE(picture);
  EXPECT_AT(picture->min.y, 8.0f);
  const float year_top = line_top(first_glyph("1", app::palette::TEXT_BRIGHT, 0), 26);
  EXPECT_NEAR(year_top, 8 + 98.73f + 3, 1.0f);
  const float name_top = line_top(first_glyph("L", app::palette::TEXT_MUTED, 0), 11);
  EXPECT_NEAR(name_top, year_top + 26 + 3, 1.0f);
  // The catalogue row: after the header's spacing and a gap of 3.
  const float caption_top = line_top(first_glyph("V", app::palette::TEXT_MUTED, name_top + 1), 11);
  EXPECT_NEAR(caption_top, name_top + 11 + 3 + 3, 1.0f);
  const Box list = window_box("versions");
  EXPECT_NEAR(list.min.y, caption_top + 11 + 3 + 4, 1.0f);

  // The divider row, 18 high (a standard widget), 14 below the catalogue
  // row, its 1-point line through the middle.
  const auto divider = colour_box("", app::palette::NON_INTERACTIVE_OUTLINE);
  ASSERT_TRUE(divider);
  const float divider_row_top = list.max.y + 3 + 14;
  EXPECT_NEAR(divider->min.y, divider_row_top + 8.5f, 1.0f);
  EXPECT_AT(divider->height(), 1.0f);
  EXPECT_AT(divider->min.x, 40.0f);
  EXPECT_AT(divider->width(), 640.0f);

  const auto button = colour_box("", app::palette::PLAY_FILL);
  ASSERT_TRUE(button);
  EXPECT_NEAR(button->min.y, divider_row_top + 18 + 3 + 14, 1.0f);
  const float status_top = line_top(first_glyph("T", app::palette::STATUS_TEXT, button->max.y), 11);
  EXPECT_NEAR(status_top, button->max.y + 3 + 10, 1.0f);
  EXPECT_LE(status_top + 30, 500.0f);
}

TEST_F(Screen, ListAndDetailsFramesAre130HighWithTheirTopsAligned) {
  set_versions(numbered_versions(2));
  frame();
  const Box list = window_box("versions");
  const Box details = window_box("notes");
  EXPECT_AT(list.min.x, 40.0f);
  EXPECT_AT(list.width(), 300.0f);
  EXPECT_AT(list.height(), 130.0f);
  EXPECT_AT(details.min.x, 40.0f + 300 + 8 + 24);
  EXPECT_AT(details.width(), 316.0f);
  EXPECT_AT(details.height(), 130.0f);
  EXPECT_AT(list.min.y, details.min.y);

  // The list's outline lies inside its edge; the captions sit above both.
  // Child windows paint their frame into the screen's own draw list.
  const auto outline = colour_box("", app::palette::LIST_OUTLINE);
  ASSERT_TRUE(outline);
  // A 1-point stroke centred half a point inside the frame's edge.
  EXPECT_AT((outline->min.x + outline->max.x) / 2, (list.min.x + list.max.x) / 2);
  EXPECT_AT((outline->min.y + outline->max.y) / 2, (list.min.y + list.max.y) / 2);
  EXPECT_LT(outline->min.x, list.min.x + 0.5f);
  EXPECT_GT(outline->max.y, list.max.y - 0.5f);
  const auto fills = colour_box("", app::palette::FRAME_FILL);
  ASSERT_TRUE(fills);
  EXPECT_AT(fills->min.x, list.min.x);
  EXPECT_AT(fills->max.x, details.max.x);
  EXPECT_AT(fills->max.y, details.max.y);
  const std::string screen_text = drawn_text("");
  EXPECT_NE(screen_text.find("VERSIÓN"), std::string::npos);
  EXPECT_NE(screen_text.find("NOVEDADES"), std::string::npos);
}

TEST_F(Screen, RowsAreDrawnWithTheSelectionLook) {
  set_versions(numbered_versions(3));
  frame();
  const auto selected = colour_box("versions", app::palette::ROW_SELECTED_FILL);
  ASSERT_TRUE(selected);
  const Box first = row_box(0);
  EXPECT_AT(selected->min.x, first.min.x);
  EXPECT_AT(selected->min.y, first.min.y);
  EXPECT_AT(selected->width(), 296.0f);
  EXPECT_AT(selected->height(), 30.0f);

  const auto rows = glyphs("versions");
  ASSERT_FALSE(rows.empty());
  std::string first_row;
  std::string other_rows;
  for (const auto& g : rows) (g.pos.y < first.max.y ? first_row : other_rows) += g.text;
  EXPECT_EQ(first_row, "Version0·2026-01-00");
  for (const auto& g : rows) {
    EXPECT_EQ(g.colour, g.pos.y < first.max.y ? app::palette::TEXT_BRIGHT : app::palette::TEXT_MUTED);
  }
  EXPECT_EQ(other_rows, "Version1·2026-01-01Version2·2026-01-02");
}

TEST_F(Screen, ClickOnARowSelectsItAndShowsItsNotesInTheSameFrame) {
  set_versions({version("Uno", "2026-01-01", "Notas de uno"), version("Dos", "2026-01-02", "Notas de dos"),
                version("Tres", "2026-01-03", "Notas de tres")});
  frame();
  EXPECT_EQ(drawn_text("notes"), "Notasdeuno");

  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = centre(row_box(2));
  io.MouseDown[0] = true;
  frame();
  EXPECT_EQ(app.selected, 0u);  // a press alone activates nothing
  io.MouseDown[0] = false;
  frame();
  EXPECT_EQ(app.selected, 2u);
  EXPECT_EQ(drawn_text("notes"), "Notasdetres");

  frame();
  const auto selected = colour_box("versions", app::palette::ROW_SELECTED_FILL);
  ASSERT_TRUE(selected);
  EXPECT_AT(selected->min.y, row_box(2).min.y - 1);  // hovered: grown by 1

  click(centre(row_box(2)));
  EXPECT_EQ(app.selected, 2u);
}

TEST_F(Screen, HoverGrowsARowWithoutChangingItsColours) {
  set_versions(numbered_versions(3));
  frame();
  mouse_to(centre(row_box(1)));
  // The row's own fill (the frame's colour) grows by 1 on every side.
  const Box row = row_box(1);
  const auto grown =
      colour_box("versions", app::palette::FRAME_FILL,
                 Box{ImVec2(row.min.x - 1.6f, row.min.y - 1.6f), ImVec2(row.max.x + 1.6f, row.max.y + 1.6f)});
  ASSERT_TRUE(grown);
  EXPECT_AT(grown->min.x, row.min.x - 1);
  EXPECT_AT(grown->min.y, row.min.y - 1);
  EXPECT_AT(grown->max.x, row.max.x + 1);
  EXPECT_AT(grown->max.y, row.max.y + 1);
  for (const auto& g : glyphs("versions")) {
    if (g.pos.y > row_box(1).min.y && g.pos.y < row_box(1).max.y) {
      EXPECT_EQ(g.colour, app::palette::TEXT_MUTED);
    }
  }
  EXPECT_EQ(app.selected, 0u);
}

TEST_F(Screen, ScrollBarOnlyWhenTheRowsOutgrowTheViewport) {
  set_versions(numbered_versions(3));
  frame();
  frame();
  EXPECT_FALSE(window("versions")->vertical_scrollbar);

  set_versions(numbered_versions(5));
  frame();
  frame();
  EXPECT_TRUE(window("versions")->vertical_scrollbar);
  EXPECT_AT(window_box("versions").height(), 130.0f);
}

TEST_F(Screen, NoVersionsLeaveAnEmptyFrameAndADisabledPlayButton) {
  set_versions({});
  frame();
  EXPECT_EQ(drawn_text("versions"), "");
  EXPECT_EQ(drawn_text("notes"), without_blanks("No hay ninguna versión instalada."));
  EXPECT_FALSE(window("versions")->vertical_scrollbar);

  // Half opacity (Dear ImGui truncates 255 x 0.5), and no reaction to the
  // pointer.
  const ImU32 half_fill = (app::palette::PLAY_FILL & 0x00FFFFFFu) | (127u << 24);
  const auto button = colour_box("", half_fill);
  ASSERT_TRUE(button);
  EXPECT_AT(button->width(), 640.0f);
  EXPECT_AT(button->height(), 76.0f);
  EXPECT_FALSE(colour_box("", app::palette::PLAY_FILL));

  mouse_to(centre(*button));
  click(centre(*button));
  const auto after = colour_box("", half_fill);
  ASSERT_TRUE(after);
  EXPECT_AT(after->width(), 640.0f);
  EXPECT_EQ(app.status, "Comprobando actualizaciones…");
  EXPECT_FALSE(app.selected);
}

TEST_F(Screen, PlayButtonLooksTheSameInEveryState) {
  set_versions(numbered_versions(1));
  frame();
  const auto at_rest = colour_box("", app::palette::PLAY_FILL);
  ASSERT_TRUE(at_rest);
  EXPECT_AT(at_rest->min.x, 40.0f);
  EXPECT_AT(at_rest->width(), 640.0f);
  EXPECT_AT(at_rest->height(), 76.0f);
  EXPECT_TRUE(colour_box("", app::palette::PLAY_OUTLINE));

  mouse_to(centre(*at_rest));
  frame();
  const auto hovered = colour_box("", app::palette::PLAY_FILL);
  ASSERT_TRUE(hovered);
  EXPECT_AT(hovered->width(), 642.0f);  // grown by 1 on every side
  EXPECT_TRUE(colour_box("", app::palette::PLAY_OUTLINE));

  std::string label;
  for (const auto& g : glyphs("")) {
    if (g.colour == app::palette::PLAY_TEXT) label += g.text;
  }
  EXPECT_EQ(label, "JUGAR");
}

// The arrows, Home and End choose the version; the notes and the row's
// look follow in the frame of the key.
TEST_F(Screen, KeysChooseTheVersionAndTheNotesFollowInTheSameFrame) {
  set_versions(numbered_versions(5));
  frame();
  struct Step {
    int key;
    std::size_t selected;
  };
  const Step steps[] = {{KEY_DOWN, 1}, {KEY_DOWN, 2}, {KEY_UP, 1}, {KEY_END, 4},
                        {KEY_DOWN, 4}, {KEY_HOME, 0}, {KEY_UP, 0}, {KEY_DOWN, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "key " << step.key << " to " << step.selected);
    gui::imgui_compat::set_key_held(step.key, true);
    frame();
    EXPECT_EQ(app.selected, step.selected);
    EXPECT_EQ(drawn_text("notes"), "Notas" + std::to_string(step.selected));
    gui::imgui_compat::set_key_held(step.key, false);
    frame();
    // The chosen row is scrolled into the list's view and drawn selected.
    const Box list = window_box("versions");
    const auto row = colour_box("versions", app::palette::ROW_SELECTED_FILL);
    ASSERT_TRUE(row);
    EXPECT_GE(row->min.y, list.min.y + 1 - 0.01f);
    EXPECT_LE(row->max.y, list.max.y - 1 + 0.01f);
  }
  // Nothing else reacts: no status text, no check.
  EXPECT_EQ(app.status, "Comprobando actualizaciones…");
  EXPECT_FALSE(app.pending_play);
}

// Tab and Shift+Tab move the focus between the list and the play button
// (notes that fit take no focus), drawn as a frame in the selection stroke
// around the piece; a click hides it, the next key shows it again.
TEST_F(Screen, TabMovesAVisibleFocusFrameBetweenTheListAndPlay) {
  set_versions(numbered_versions(2));
  frame();
  EXPECT_FALSE(colour_box("", app::palette::SELECTION_STROKE)) << "no focus frame before a key";
  const auto focus_around = [&](const Box& piece) {
    const auto focus = colour_box("", app::palette::SELECTION_STROKE);
    ASSERT_TRUE(focus);
    EXPECT_NEAR(focus->min.x, piece.min.x - 1.5f, 1.0f);
    EXPECT_NEAR(focus->min.y, piece.min.y - 1.5f, 1.0f);
    EXPECT_NEAR(focus->max.x, piece.max.x + 1.5f, 1.0f);
    EXPECT_NEAR(focus->max.y, piece.max.y + 1.5f, 1.0f);
  };
  const auto button = colour_box("", app::palette::PLAY_FILL);
  ASSERT_TRUE(button);
  key(KEY_TAB);
  EXPECT_EQ(app.focus, app::Focus::play);
  focus_around(*button);
  key(KEY_TAB);
  EXPECT_EQ(app.focus, app::Focus::list);
  focus_around(window_box("versions"));
  shift_tab();
  EXPECT_EQ(app.focus, app::Focus::play);
  // On the play button the arrows choose nothing.
  key(KEY_DOWN);
  EXPECT_EQ(app.selected, 0u);

  click(ImVec2(700, 5));  // the screen's background
  EXPECT_FALSE(colour_box("", app::palette::SELECTION_STROKE));
  // A click on a row takes the focus to the list.
  click(centre(row_box(1)));
  EXPECT_EQ(app.focus, app::Focus::list);
  key(KEY_UP);
  EXPECT_EQ(app.selected, 0u);
  focus_around(window_box("versions"));
}

TEST_F(Screen, LongNotesGrowTheDetailsFrameAndWrapAt296) {
  std::string notes;
  for (int i = 0; i < 40; ++i) notes += "palabra ";
  notes += "\nfin";
  set_versions({version("Uno", "2026-01-01", notes)});
  frame();
  const Box details = window_box("notes");
  EXPECT_GT(details.height(), 130.0f);
  EXPECT_AT(details.width(), 316.0f);
  const auto text = glyphs("notes");
  ASSERT_FALSE(text.empty());
  for (const auto& g : text) {
    EXPECT_LE(g.pos.x, details.min.x + 10 + 296);
    EXPECT_EQ(g.colour, app::palette::TEXT_MUTED);
  }
  EXPECT_EQ(drawn_text("notes"), without_blanks(notes));
  // The rows below move down with the frame.
  const auto button = colour_box("", app::palette::PLAY_FILL);
  ASSERT_TRUE(button);
  EXPECT_GT(button->min.y, details.max.y + 14);
}

// Notes far longer than the window: the frame grows only until the divider,
// JUGAR and the status area reach the window's lower edge, then the notes
// scroll inside it, beside a scroll bar in the theme's colours: by the
// wheel over the frame and, once Tab has given it the focus, by the keys.
TEST_F(Screen, LongNotesScrollInAFrameThatLeavesJugarAndTheStatusInTheWindow) {
  std::string notes;
  for (int i = 0; i < 60; ++i) notes += "Línea " + std::to_string(i) + " de las notas de esta versión.\n";
  for (const float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    set_scale(scale);
    set_versions({version("Uno", "2026-01-01", notes), version("Dos", "2026-01-02", "Corta.")});
    app.status = "No se pudo instalar la versión 0.2.0: el programa seguía en uso. Sigues con la 0.1.3.";
    frame();
    frame();
    const Box details = window_box("notes");
    EXPECT_GT(details.height(), 130 * scale);
    EXPECT_TRUE(window("notes")->vertical_scrollbar);
    EXPECT_AT(details.width(), 316 * scale);
    const auto button = colour_box("", app::palette::PLAY_FILL);
    ASSERT_TRUE(button);
    EXPECT_AT(button->height(), 76 * scale);
    EXPECT_LE(button->max.y, 500 * scale);
    EXPECT_GE(button->min.y, details.max.y + 14 * scale);
    const auto status = status_lines_drawn(button->max.y);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_LE(status.back().back().end.y, 500 * scale);
    // The frame takes what the status area leaves: 30 points high, at the
    // window's lower edge, give or take Dear ImGui's whole-pixel lines.
    EXPECT_NEAR(button->max.y + (3 + 10 + 30) * scale, 500 * scale, 4.0f);
    // The scroll bar's track and grab in the theme's colours, at the
    // frame's right edge.
    // (Dear ImGui paints a child window's background and bar into its
    // parent's draw list.)
    const auto track = colour_box("", app::palette::WELL, details);
    ASSERT_TRUE(track);
    EXPECT_NEAR(track->max.x, details.max.x, 1.0f);
    EXPECT_NEAR(track->width(), ImGui::GetStyle().ScrollbarSize, 1.0f);
    EXPECT_TRUE(colour_box("", app::palette::WIDGET_FILL, *track));
    // The text wraps clear of the bar.
    for (const Glyph& g : glyphs("notes")) EXPECT_LT(g.end.x, track->min.x);

    EXPECT_AT(window("notes")->scroll.y, 0.0f);
    wheel(centre(details), -1);
    const float wheeled = window("notes")->scroll.y;
    EXPECT_GT(wheeled, 0.0f);
    // Over the rest of the screen the wheel moves nothing.
    wheel(ImVec2(700 * scale, 5 * scale), -1);
    EXPECT_AT(window("notes")->scroll.y, wheeled);

    // Tab: list, notes, play.
    key(KEY_TAB);
    EXPECT_EQ(app.focus, app::Focus::notes);
    key(KEY_DOWN);
    frame();
    EXPECT_GT(window("notes")->scroll.y, wheeled);
    EXPECT_EQ(app.selected, 0u) << "the arrows scroll the notes, not the list";
    key(KEY_END);
    frame();
    const float bottom = window("notes")->scroll.y;
    EXPECT_GT(bottom, details.height());
    key(KEY_PAGE_UP);
    frame();
    EXPECT_LT(window("notes")->scroll.y, bottom);
    key(KEY_HOME);
    frame();
    EXPECT_AT(window("notes")->scroll.y, 0.0f);
    key(KEY_TAB);
    EXPECT_EQ(app.focus, app::Focus::play);

    // Another version's notes start at the top, and short ones look as
    // ever: no scroll bar, the frame at rest.
    const auto row_centre = [&](int index) {
      const Box list = window_box("versions");
      return ImVec2(list.min.x + 150 * scale, list.min.y + (1 + 33.0f * static_cast<float>(index) + 15) * scale);
    };
    wheel(centre(details), -2);
    click(row_centre(1));
    frame();
    EXPECT_AT(window_box("notes").height(), 130 * scale);
    EXPECT_AT(window("notes")->scroll.y, 0.0f);
    EXPECT_FALSE(window("notes")->vertical_scrollbar);
    click(row_centre(0));
    frame();
    EXPECT_AT(window("notes")->scroll.y, 0.0f);
  }
}

// A long status text and long notes at once: the status keeps its lines
// and the frame gives way to them.
TEST_F(Screen, ALongStatusAndLongNotesBothStayInTheWindow) {
  std::string notes;
  for (int i = 0; i < 40; ++i) notes += "Más notas de esta versión, una línea tras otra.\n";
  set_versions({version("Uno", "2026-01-01", notes)});
  app.status = "Sin comprobar actualizaciones: ";
  for (int i = 0; i < 30; ++i) app.status += "error de conexión ";
  frame();
  const auto button = colour_box("", app::palette::PLAY_FILL);
  ASSERT_TRUE(button);
  const auto status = status_lines_drawn(button->max.y);
  EXPECT_GE(status.size(), 3u);
  EXPECT_LE(status.back().back().end.y, 500.0f);
  EXPECT_LE(button->max.y, 500.0f);
  EXPECT_TRUE(window("notes")->vertical_scrollbar);
  EXPECT_GE(window_box("notes").height(), 130.0f - 0.01f);
}

// A name too long for its row: one line, cut with "…" where it meets the
// date, its start at the row's left and the date whole at its right; the
// whole label in a tooltip while the row is hovered. Names that fit stay
// centred, without a tooltip.
TEST_F(Screen, LongNamesAreCutBeforeTheirDateWithATooltip) {
  const std::string long_name = "Campaña de invierno: la retirada del ejército del norte hasta el río";
  // ("##", which Dear ImGui's own labels hide the rest after, is text here.)
  set_versions({version(long_name, "2026-01-01", "Notas"), version("Corta ##2", "2026-01-02", "")});
  frame();
  const Box row = row_box(0);
  std::string first;
  std::string second;
  float first_left = 1e9f, first_right = 0;
  float second_left = 1e9f, second_right = 0;
  for (const Glyph& g : glyphs("versions")) {
    if (g.pos.y < row.max.y) {
      first += g.text;
      first_left = std::min(first_left, g.pos.x);
      first_right = std::max(first_right, g.end.x);
      EXPECT_LT(g.end.y, row.max.y);  // one line
    } else {
      second += g.text;
      second_left = std::min(second_left, g.pos.x);
      second_right = std::max(second_right, g.end.x);
    }
  }
  EXPECT_NEAR((second_left + second_right) / 2, (row.min.x + row.max.x) / 2, 2.0f) << "a short row is centred";
  EXPECT_EQ(first.rfind("Campaña", 0), 0u) << first;
  EXPECT_NE(first.find("…·2026-01-01"), std::string::npos) << first;
  EXPECT_EQ(first.substr(first.size() - 10), "2026-01-01");
  EXPECT_GE(first_left, row.min.x + 6);
  EXPECT_LE(first_left, row.min.x + 10);
  EXPECT_LE(first_right, row.max.x - 6);
  EXPECT_EQ(second, "Corta##2·2026-01-02");
  EXPECT_FALSE(window("##Tooltip_00"));

  mouse_to(centre(row));
  frame();
  ASSERT_TRUE(window("##Tooltip_00"));
  EXPECT_EQ(drawn_text("##Tooltip_00"), without_blanks(long_name + "   ·   2026-01-01"));
  for (const Glyph& g : glyphs("##Tooltip_00")) {
    EXPECT_EQ(g.colour, app::palette::TEXT_BRIGHT);
    EXPECT_LE(g.end.x, 720.0f);
  }

  // A row that fits shows none.
  mouse_to(centre(row_box(1)));
  frame();
  EXPECT_FALSE(window("##Tooltip_00"));
}

TEST_F(Screen, EmptyNotesKeepTheFrameAtItsMinimum) {
  set_versions({version("Uno", "2026-01-01", "")});
  frame();
  EXPECT_EQ(drawn_text("notes"), "");
  EXPECT_AT(window_box("notes").height(), 130.0f);
}

TEST_F(Screen, SelectionBeyondTheVersionsShowsTheNoVersionText) {
  set_versions(numbered_versions(2));
  app.selected = 2;
  frame();
  EXPECT_EQ(drawn_text("notes"), without_blanks("No hay ninguna versión instalada."));
}

TEST_F(Screen, EventsOfOneFrameLeaveTheLastText) {
  auto [sender, receiver] = updater::make_channel<updater::UpdateEvent>();
  app.update_events = std::move(receiver);
  set_versions(numbered_versions(1));
  sender.send(updater::update_event::Checking{});
  sender.send(updater::update_event::UpToDate{});
  frame();
  EXPECT_EQ(app.status, "Todo al día.");
  std::string status;
  for (const auto& g : glyphs("")) {
    if (g.colour == app::palette::STATUS_TEXT && g.pos.y > 400) status += g.text;
  }
  EXPECT_EQ(status, "Todoaldía.");

  // No event: the text stays, whoever wrote it.
  app.status = "Abriendo Uno…";
  frame();
  EXPECT_EQ(app.status, "Abriendo Uno…");
  EXPECT_EQ(context().redraw_requests.load(), 0);
  EXPECT_EQ(context().close_requests, 0);
}

// Long status texts (the update's notices, failures quoting an address)
// stay within the screen's side margins of 40, centred, and wrap at blanks
// only: an address stays whole on its line, and a word longer than a line
// is broken only where the line is full.
TEST_F(Screen, LongStatusWrapsAtBlanksWithinTheSideMargins) {
  const std::string address = "https://updates.vesprin.invalid/vesprin-test/launcher/latest.json";
  struct Case {
    std::string status;
    std::size_t lines;
  };
  const Case cases[] = {
      {"No se pudo instalar la versión 0.2.0: el programa seguía en uso. Sigues con la 0.1.3.", 1},
      {"Sin comprobar actualizaciones: No se pudo comprobar la actualización: could not connect to " + address +
           " (Connection refused) after 3 attempts, the last of them at 10:42",
       2},
      {"Sin comprobar actualizaciones: " + std::string(300, 'x'), 4},
  };
  for (const float scale : {1.0f, 1.5f}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << ": " << c.status);
      set_scale(scale);
      set_versions(numbered_versions(1));
      app.status = c.status;
      frame();
      const auto button = colour_box("", app::palette::PLAY_FILL);
      ASSERT_TRUE(button);
      const auto lines = status_lines_drawn(button->max.y);
      ASSERT_EQ(lines.size(), c.lines);
      std::string drawn;
      for (const auto& line : lines) {
        const float left = line.front().pos.x;
        const float right = line.back().end.x;
        EXPECT_GE(left, 40 * scale - 1);
        EXPECT_LE(right, 680 * scale + 1);
        EXPECT_NEAR((left + right) / 2, 360 * scale, 4 * scale) << "centred";
        EXPECT_LE(line.back().end.y, 500 * scale);
        std::string text;
        for (const auto& g : line) text += g.text;
        drawn += text;
      }
      EXPECT_EQ(drawn, without_blanks(c.status));
      if (c.status.find(address) != std::string::npos) {
        // The address whole on one line.
        bool whole = false;
        for (const auto& line : lines) {
          std::string text;
          for (const auto& g : line) text += g.text;
          whole = whole || text.find(address) != std::string::npos;
        }
        EXPECT_TRUE(whole);
      }
      if (c.lines == 4) {
        // The long word fills its lines to the margin.
        EXPECT_GE(lines[1].back().end.x - lines[1].front().pos.x, 620 * scale);
      }
    }
  }
}

TEST(StatusWrapping, BreaksAtBlanksOrWhereAWordFillsTheLine) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(100, 100);
  io.Fonts->AddFontDefault();  // every character 7 pixels wide
  io.Fonts->Build();
  ImGui::NewFrame();
  struct Case {
    std::string text;
    float width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"abc def", 100, {"abc def"}},
      {"abc def", 30, {"abc", "def"}},
      {"abc.def,ghi", 49, {"abc.def", ",ghi"}},
      {"aa bb.cc.dd", 49, {"aa", "bb.cc.d", "d"}},
      {"uno\ndos  tres", 100, {"uno", "dos  tres"}},
      {"uno    dos", 21, {"uno", "dos"}},
      {"", 50, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto lines = app::wrap_at_blanks(c.text, c.width, 10);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.lines);
  }
  EXPECT_EQ(app::wrap_at_blanks(std::string(1000, 'x'), 70, 2).size(), 2u);
  ImGui::EndFrame();
  ImGui::DestroyContext(context);
}

TEST_F(Screen, DarkThemeOverridesAnyEarlierStyle) {
  set_versions(numbered_versions(1));
  ImGui::StyleColorsLight();
  ImGui::GetStyle().ItemSpacing = ImVec2(20, 20);
  frame();
  const ImGuiStyle& style = ImGui::GetStyle();
  EXPECT_AT(style.ItemSpacing.x, 8.0f);
  EXPECT_AT(style.ItemSpacing.y, 3.0f);
  EXPECT_AT(style.DisabledAlpha, 0.5f);
  // Every colour the theme sets, by value.
  using app::palette::rgb;
  const ImU32 none = IM_COL32(0, 0, 0, 0);
  const ImU32 panel = rgb(27, 27, 27), well = rgb(10, 10, 10), grey = rgb(60, 60, 60);
  const ImU32 hovered = rgb(64, 154, 68), active = rgb(55, 55, 55), highlight = rgb(0, 92, 128);
  const std::pair<ImGuiCol, ImU32> colours[] = {
      {ImGuiCol_Text, rgb(140, 140, 140)},
      {ImGuiCol_TextDisabled, rgb(140, 140, 140)},
      {ImGuiCol_WindowBg, panel},
      {ImGuiCol_ChildBg, none},
      {ImGuiCol_PopupBg, panel},
      {ImGuiCol_Border, grey},
      {ImGuiCol_BorderShadow, none},
      {ImGuiCol_FrameBg, well},
      {ImGuiCol_FrameBgHovered, well},
      {ImGuiCol_FrameBgActive, well},
      {ImGuiCol_TitleBg, panel},
      {ImGuiCol_TitleBgActive, panel},
      {ImGuiCol_TitleBgCollapsed, panel},
      {ImGuiCol_MenuBarBg, panel},
      {ImGuiCol_ScrollbarBg, well},
      {ImGuiCol_ScrollbarGrab, grey},
      {ImGuiCol_ScrollbarGrabHovered, hovered},
      {ImGuiCol_ScrollbarGrabActive, active},
      {ImGuiCol_CheckMark, rgb(180, 180, 180)},
      {ImGuiCol_SliderGrab, grey},
      {ImGuiCol_SliderGrabActive, active},
      {ImGuiCol_Button, grey},
      {ImGuiCol_ButtonHovered, hovered},
      {ImGuiCol_ButtonActive, active},
      {ImGuiCol_Header, highlight},
      {ImGuiCol_HeaderHovered, hovered},
      {ImGuiCol_HeaderActive, active},
      {ImGuiCol_Separator, grey},
      {ImGuiCol_SeparatorHovered, rgb(150, 150, 150)},
      {ImGuiCol_SeparatorActive, rgb(255, 255, 255)},
      {ImGuiCol_ResizeGrip, grey},
      {ImGuiCol_ResizeGripHovered, hovered},
      {ImGuiCol_ResizeGripActive, active},
      {ImGuiCol_TextSelectedBg, highlight},
      {gui::imgui_compat::NAV_HIGHLIGHT, rgb(192, 222, 255)},
  };
  for (const auto& [index, expected] : colours) {
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[index]), expected) << ImGui::GetStyleColorName(index);
  }
  // The screen's own background, not the theme's panel fill.
  EXPECT_TRUE(colour_box("", app::palette::SCREEN_BACKGROUND));
}

// Every text is drawn at one of the sizes the launcher hands to the shell,
// each of them is used, and the font of each is the one of that size.
TEST_F(Screen, TextsUseExactlyTheSizesHandedToTheShell) {
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    set_scale(scale);
    set_versions(numbered_versions(2));
    app.status = "Todo al día.";
    context().sizes_asked.clear();
    frame();
    EXPECT_EQ(context().sizes_asked, std::set<float>(app::TEXT_POINTS.begin(), app::TEXT_POINTS.end()));
    for (const float points : app::TEXT_POINTS) {
      ImFont* font = context().font(points);
      ASSERT_NE(font, nullptr) << points;
      EXPECT_FLOAT_EQ(font->FontSize, points * scale);
    }
  }
}

TEST_F(Screen, SizesFollowTheDisplayScale) {
  set_versions(numbered_versions(5));
  set_scale(2.0f);
  frame();
  frame();
  const auto picture = texture_box("", TITLE_TEXTURE_ID);
  ASSERT_TRUE(picture);
  EXPECT_AT(picture->min.x, 420.0f);
  EXPECT_AT(picture->width(), 600.0f);
  EXPECT_AT(window_box("versions").width(), 600.0f);
  EXPECT_AT(window_box("versions").height(), 260.0f);
  EXPECT_AT(window_box("notes").height(), 260.0f);
  EXPECT_AT(window_box("versions").min.x, 80.0f);
  EXPECT_AT(ImGui::GetStyle().ItemSpacing.y, 6.0f);
  const auto button = colour_box("", app::palette::PLAY_FILL);
  ASSERT_TRUE(button);
  EXPECT_AT(button->width(), 1280.0f);
  EXPECT_AT(button->height(), 152.0f);
}

// The notes' text keeps 10 points from every edge of its frame: the bounds
// of the glyphs' quads, whether the notes fit the frame's minimum or grow it.
TEST_F(Screen, NotesSitTenPointsInsideTheirFrameAtEveryScale) {
  std::string long_notes;
  // Long enough to grow the frame, short enough not to scroll.
  for (int i = 0; i < 4; ++i) long_notes += "Campaña de 1815 — mapa de Europa, 5 € ‘extra’, Москва и Αθήνα. ";
  struct Case {
    float scale;
    std::string notes;
  };
  const Case cases[] = {
      {1.0f, "Versión de prueba.\nNotas en dos líneas."},
      {2.0f, "Versión de prueba.\nNotas en dos líneas."},
      {1.0f, long_notes},
      {2.0f, long_notes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", " << c.notes.size() << " bytes of notes");
    set_scale(c.scale);
    set_versions({version("Uno", "2026-01-01", c.notes)});
    frame();
    const Box details = window_box("notes");
    const auto text = glyphs("notes");
    ASSERT_FALSE(text.empty());
    Box ink{text.front().pos, text.front().end};
    for (const Glyph& g : text) {
      ink.min = ImVec2(std::min(ink.min.x, g.pos.x), std::min(ink.min.y, g.pos.y));
      ink.max = ImVec2(std::max(ink.max.x, g.end.x), std::max(ink.max.y, g.end.y));
    }
    // A glyph's quad reaches a quarter pixel beyond its ink on either side
    // where it is oversampled (the rasteriser's filter).
    const float margin = 10 * c.scale - 0.25f;
    EXPECT_GE(ink.min.x, details.min.x + margin);
    EXPECT_GE(ink.min.y, details.min.y + margin);
    EXPECT_LE(ink.max.x, details.max.x - margin);
    EXPECT_LE(ink.max.y, details.max.y - margin);
    // At the margin, not further in: the first letter starts the line, and
    // the first line's capitals reach up to near its top.
    EXPECT_LE(ink.min.x, details.min.x + margin + 2 * c.scale);
    EXPECT_LE(ink.min.y, details.min.y + margin + 5 * c.scale);
    if (details.height() > 130 * c.scale + 0.5f) {
      // A frame grown for the text ends one margin below its last line.
      EXPECT_GE(ink.max.y, details.max.y - margin - 6 * c.scale);
    }
  }
}

// Every character of texts in other scripts and with typographic marks is
// drawn with its own glyph, in the notes, the rows and the status line.
TEST_F(Screen, TextsInOtherScriptsDrawEveryCharacter) {
  const std::string notes = "Precio — 5 € «Campaña» ‘rusa’ Москва, Ελλάδα.";
  const std::string status = "Sin comprobar actualizaciones: Ошибка — σφάλμα “€”";
  set_versions({version("Αθήνα 1815", "2026-01-01", notes), version("Кампания", "2026-01-02", "")});
  app.status = status;
  frame();
  EXPECT_TRUE(frame_complete);
  EXPECT_EQ(drawn_text("notes"), without_blanks(notes));
  EXPECT_EQ(drawn_text("versions"), without_blanks("Αθήνα 1815·2026-01-01Кампания·2026-01-02"));
  std::string status_drawn;
  for (const Glyph& g : glyphs("")) {
    if (g.colour == app::palette::STATUS_TEXT && g.pos.y > 400) status_drawn += g.text;
  }
  EXPECT_EQ(status_drawn, without_blanks(status));
}

// A character that no font of the system has (U+0378 is unassigned) is
// drawn as the replacement glyph, and does not make every frame rebuild
// the atlas.
TEST_F(Screen, ACharacterNoFontHasIsTheReplacementGlyph) {
  set_versions({version("Uno", "2026-01-01", "a\u0378b")});
  frame();
  EXPECT_EQ(drawn_text("notes"), "a\uFFFDb");
  frame();
  EXPECT_EQ(passes, 1);
}

// A frame whose texts need glyphs the atlas lacks is built again once the
// atlas has them; the pass kept is the one drawn from the whole new atlas,
// and frames after it need one pass.
TEST_F(Screen, AFrameNeedingNewGlyphsIsBuiltAgainFromTheWholeAtlas) {
  set_versions(numbered_versions(2));
  frame();  // the screen's own texts
  EXPECT_TRUE(frame_complete);
  frame();
  EXPECT_EQ(passes, 1);
  const int builds = atlas_builds;

  app.status = "Descargando launcher 0.2.0 — Ωμέγα…";
  frame();
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(atlas_builds, builds + 1);
  EXPECT_TRUE(frame_complete);
  std::string status;
  for (const Glyph& g : glyphs("")) {
    if (g.colour == app::palette::STATUS_TEXT && g.pos.y > 400) status += g.text;
  }
  EXPECT_EQ(status, without_blanks(app.status));
  // The rest of the screen is still whole in the kept pass.
  EXPECT_EQ(drawn_text("notes"), "Notas0");

  frame();
  EXPECT_EQ(passes, 1);
  // Glyphs the atlas holds already need no new pass, whatever the text.
  app.status = "Ωμέγα — 0.2.0";
  frame();
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(atlas_builds, builds + 1);
}

}  // namespace
}  // namespace vesprin::test
