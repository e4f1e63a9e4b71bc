// How a frame is built: a pass that asks for glyphs the atlas lacks is
// dropped, the atlas rebuilt, and the frame built again; the pass kept is
// drawn from the whole new atlas.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/fonts.hpp"
#include "gui/frame.hpp"

namespace vesprin::gui {
namespace {

class FrameTest : public ::testing::Test {
 protected:
  FrameTest() {
    imgui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(320, 200);
    io.DeltaTime = 1.0f / 60.0f;
    EXPECT_TRUE(fonts_.build(*io.Fonts));
  }
  ~FrameTest() override { ImGui::DestroyContext(imgui_); }

  // One frame whose every pass draws `texts()` and notes, per pass, whether
  // the font held all of their characters at that moment.
  bool frame(const std::function<std::string()>& texts) {
    passes_.clear();
    rebuilds_ = 0;
    return build_frame(fonts_, *ImGui::GetIO().Fonts,
                       FrameSteps{.backends_new_frame = nullptr,
                                  .update =
                                      [&] {
                                        const std::string text = texts();
                                        fonts_.use_text(14, text);
                                        ImFont* font = fonts_.at(14);
                                        bool whole = true;
                                        for (const char c : text) whole = whole && font->FindGlyphNoFallback(c);
                                        passes_.push_back(whole);
                                        ImGui::Begin("frame");
                                        ImGui::PushFont(font);
                                        ImGui::TextUnformatted(text.c_str());
                                        ImGui::PopFont();
                                        ImGui::End();
                                      },
                                  .atlas_rebuilt = [&] { ++rebuilds_; }});
  }

  ImGuiContext* imgui_ = nullptr;
  FontSet fonts_{1.0f, {14.0f}};
  std::vector<bool> passes_;  // per pass of the last frame: whether its glyphs were all there
  int rebuilds_ = 0;
};

TEST_F(FrameTest, NewGlyphsTakeOneMorePassFromTheRebuiltAtlas) {
  EXPECT_TRUE(frame([] { return "abc"; }));
  EXPECT_EQ(passes_, (std::vector<bool>{false, true}));
  EXPECT_EQ(rebuilds_, 1);
  // Known glyphs: one pass, no rebuild.
  EXPECT_TRUE(frame([] { return "cab"; }));
  EXPECT_EQ(passes_, (std::vector<bool>{true}));
  EXPECT_EQ(rebuilds_, 0);
}

TEST_F(FrameTest, TextsChangingEveryPassStopAfterTheLastPassAndCatchUpNextFrame) {
  char next = 'a';
  EXPECT_FALSE(frame([&] { return std::string(1, next++); }));
  EXPECT_EQ(passes_.size(), static_cast<std::size_t>(MAX_FRAME_PASSES));
  EXPECT_TRUE(fonts_.needs_build());
  // The next frame starts with the atlas its predecessor lacked.
  const char last = static_cast<char>(next - 1);
  EXPECT_TRUE(frame([&] { return std::string(1, last); }));
  EXPECT_EQ(passes_, (std::vector<bool>{true}));
  EXPECT_EQ(rebuilds_, 1);
}

}  // namespace
}  // namespace vesprin::gui
