// The play button and the keys that start a version, on the screen driven
// without a window, with stand-ins for "tasklist.exe" and "cmd.exe" first
// on PATH: what the frame of the activation shows, and when the running-game
// check runs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/theme.hpp"
#include "gui/imgui_compat.hpp"
#include "headless_screen.hpp"
#include "support/standin.hpp"

namespace vesprin::test {
namespace {

using Screen = HeadlessScreen;

ImVec2 centre(const Box& box) { return ImVec2((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f); }

// Enter, keypad Enter and Space start the selected version, on the list as
// on the play button; a key held down starts it once.
class ScreenKeys : public HeadlessScreen, public ::testing::WithParamInterface<int> {
 protected:
  ScreenKeys() : path_(standins_.path()) {
    standins_.install("tasklist.exe", {.standard_output = "\"vesprin-desktop.exe\",\"4242\"\r\n"});
    standins_.install("cmd.exe");
  }
  StandinDir standins_;
  ScopedPathPrepend path_;
};

TEST_P(ScreenKeys, ActivationKeysStartTheSelectedVersion) {
  const int activate = GetParam();
  set_versions(numbered_versions(3));
  frame();
  key(KEY_DOWN);
  gui::imgui_compat::set_key_held(activate, true);
  frame();
  EXPECT_EQ(app.status, "Abriendo Version 1…");
  frame();  // the check, once the opening text was shown
  frame();
  gui::imgui_compat::set_key_held(activate, false);
  frame();
  EXPECT_EQ(app.status, "Ya hay una partida abierta. Ciérrala antes de lanzar otra.");
  EXPECT_EQ(standins_.runs("tasklist.exe").size(), 1u);

  key(KEY_TAB);
  ASSERT_EQ(app.focus, app::Focus::play);
  key(activate);
  frame();
  EXPECT_EQ(standins_.runs("tasklist.exe").size(), 2u);
  EXPECT_EQ(app.selected, 1u);
}

INSTANTIATE_TEST_SUITE_P(ActivationKeys, ScreenKeys,
                         ::testing::Values(HeadlessScreen::KEY_SPACE, HeadlessScreen::KEY_ENTER,
                                           HeadlessScreen::KEY_KEYPAD_ENTER),
                         [](const ::testing::TestParamInfo<int>& key) {
                           switch (key.param) {
                             case HeadlessScreen::KEY_SPACE: return "Space";
                             case HeadlessScreen::KEY_ENTER: return "Enter";
                             default: return "KeypadEnter";
                           }
                         });

// JUGAR answers at once: the frame of the click shows "Abriendo {name}…"
// and is complete before the running-game check has started; the check
// (a slow one here) runs at the beginning of the next frame, which then
// shows its outcome and has the input of its time dropped.
TEST_F(Screen, TheOpeningTextIsDrawnBeforeASlowCheckHoldsTheWindow) {
  StandinDir standins;
  ScopedPathPrepend path(standins.path());
  standins.install("tasklist.exe", {.standard_output = "\"vesprin-desktop.exe\",\"4242\"\r\n",
                                    .stay_alive = std::chrono::milliseconds(800)});
  set_versions({version("Campaña", "2026-01-01", "Notas")});
  frame();
  const auto button = colour_box("", app::palette::PLAY_FILL);
  ASSERT_TRUE(button);
  click(centre(*button));
  EXPECT_EQ(app.status, "Abriendo Campaña…");
  EXPECT_TRUE(frame_complete);
  std::string status;
  for (const auto& g : glyphs("")) {
    if (g.colour == app::palette::STATUS_TEXT && g.pos.y > button->max.y) status += g.text;
  }
  EXPECT_EQ(status, "AbriendoCampaña…");
  EXPECT_TRUE(standins.runs("tasklist.exe").empty()) << "the check ran before its frame was shown";
  EXPECT_GE(context().redraw_requests.load(), 1);

  const auto before = std::chrono::steady_clock::now();
  frame();
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(700));
  EXPECT_EQ(standins.runs("tasklist.exe").size(), 1u);
  EXPECT_EQ(context().drop_input_requests, 1);
  EXPECT_EQ(app.status, "Ya hay una partida abierta. Ciérrala antes de lanzar otra.");
  frame();
  EXPECT_EQ(standins.runs("tasklist.exe").size(), 1u);
  EXPECT_EQ(context().close_requests, 0);
}

}  // namespace
}  // namespace vesprin::test
