// The launcher screen driven without a window: a Dear ImGui context with the
// shell's fonts, a stand-in title texture of 2048 x 674 pixels, a 720 x 500
// display and a GUI context that only records what is asked of it. Frames
// are built as the shell builds them (gui/frame.hpp: the font atlas gets the
// glyphs a frame asks for before it is kept) and fed with input the way the
// GLFW backend feeds them; what a frame drew is read back from Dear ImGui's
// draw lists: rectangles by colour, text by glyph.
#pragma once
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/launcher_app.hpp"
#include "app/screen.hpp"
#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/gui.hpp"
#include "gui/imgui_compat.hpp"

namespace vesprin::test {

inline const ImTextureID TITLE_TEXTURE_ID = reinterpret_cast<ImTextureID>(std::uintptr_t{0x7171});

// Records the screen's requests to the shell.
class RecordingContext final : public gui::Context {
 public:
  explicit RecordingContext(std::unique_ptr<gui::FontSet>& fonts) : fonts_(fonts) {}
  void request_redraw() override { ++redraw_requests; }
  void close_window() override { ++close_requests; }
  [[nodiscard]] ImFont* font(float points) const override {
    sizes_asked.insert(points);
    return fonts_->at(points);
  }
  void use_text(float points, std::string_view text) override {
    sizes_asked.insert(points);
    fonts_->use_text(points, text);
  }
  [[nodiscard]] float scale() const override { return scale_factor; }
  [[nodiscard]] std::uint64_t frames_shown() const override { return frames; }
  void drop_input() override { ++drop_input_requests; }

  float scale_factor = 1.0f;
  std::uint64_t frames = 0;  // shown so far: the fixture counts each frame it builds
  int drop_input_requests = 0;
  mutable std::set<float> sizes_asked;  // by font() and use_text()
  std::atomic<int> redraw_requests{0};
  int close_requests = 0;

 private:
  std::unique_ptr<gui::FontSet>& fonts_;
};

struct StandInTexture final : gui::Texture::Data {
  StandInTexture() {
    id = TITLE_TEXTURE_ID;
    size = ImVec2(2048, 674);
  }
};

// A rectangle drawn in one colour: the bounds of all vertices of that colour
// in a draw list (optionally only those inside `within`).
struct Box {
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
  [[nodiscard]] float width() const { return max.x - min.x; }
  [[nodiscard]] float height() const { return max.y - min.y; }
};

class HeadlessScreen : public ::testing::Test {
 public:
  // Key indices of the stand-in keyboard, as the backend's KeyMap would give.
  static constexpr int KEY_DOWN = 1;
  static constexpr int KEY_UP = 2;
  static constexpr int KEY_SPACE = 3;
  static constexpr int KEY_ENTER = 4;
  static constexpr int KEY_KEYPAD_ENTER = 5;
  static constexpr int KEY_HOME = 6;
  static constexpr int KEY_END = 7;
  static constexpr int KEY_TAB = 8;
  static constexpr int KEY_PAGE_UP = 9;
  static constexpr int KEY_PAGE_DOWN = 10;

  HeadlessScreen() {
    imgui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(720, 500);
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    gui::imgui_compat::map_key(ImGuiKey_DownArrow, KEY_DOWN);
    gui::imgui_compat::map_key(ImGuiKey_UpArrow, KEY_UP);
    gui::imgui_compat::map_key(ImGuiKey_Space, KEY_SPACE);
    gui::imgui_compat::map_key(ImGuiKey_Enter, KEY_ENTER);
    gui::imgui_compat::map_key(ImGuiKey_KeyPadEnter, KEY_KEYPAD_ENTER);
    gui::imgui_compat::map_key(ImGuiKey_Home, KEY_HOME);
    gui::imgui_compat::map_key(ImGuiKey_End, KEY_END);
    gui::imgui_compat::map_key(ImGuiKey_Tab, KEY_TAB);
    gui::imgui_compat::map_key(ImGuiKey_PageUp, KEY_PAGE_UP);
    gui::imgui_compat::map_key(ImGuiKey_PageDown, KEY_PAGE_DOWN);
    context_ = std::make_unique<RecordingContext>(fonts_);
    set_scale(1.0f);

    app.title_texture = gui::Texture(std::make_shared<StandInTexture>());
    app.status = "Comprobando actualizaciones…";
  }

  ~HeadlessScreen() override { ImGui::DestroyContext(imgui_); }

  static game::GameVersion version(std::string name, std::string released, std::string notes) {
    return game::GameVersion{name, std::move(name), std::move(released), std::move(notes), "start.cmd"};
  }

  // `count` versions, "Version 0" (released 2026-01-00, notes "Notas 0") and
  // on.
  static std::vector<game::GameVersion> numbered_versions(int count) {
    std::vector<game::GameVersion> versions;
    for (int i = 0; i < count; ++i) {
      versions.push_back(
          version("Version " + std::to_string(i), "2026-01-0" + std::to_string(i), "Notas " + std::to_string(i)));
    }
    return versions;
  }

  void set_versions(std::vector<game::GameVersion> versions) {
    app.versions = std::move(versions);
    app.selected = app.versions.empty() ? std::nullopt : std::optional<std::size_t>(0);
  }

  // The display scale: a display of 720 x 500 points, and fonts made anew at
  // that scale (as the shell makes them at start-up).
  void set_scale(float scale) {
    context_->scale_factor = scale;
    ImGui::GetIO().DisplaySize = ImVec2(720 * scale, 500 * scale);
    // The sizes the launcher hands to the shell.
    fonts_ =
        std::make_unique<gui::FontSet>(scale, std::vector<float>(app::TEXT_POINTS.begin(), app::TEXT_POINTS.end()));
    ASSERT_TRUE(fonts_->build(*ImGui::GetIO().Fonts));
  }

  // One frame with the input as it stands, built as the shell builds it. Its
  // passes are counted, and whether the pass kept lacked glyphs.
  void frame() {
    passes = 0;
    frame_complete = gui::build_frame(*fonts_, *ImGui::GetIO().Fonts,
                                      gui::FrameSteps{.backends_new_frame = gui::imgui_compat::clear_navigation_inputs,
                                                      .update =
                                                          [this] {
                                                            ++passes;
                                                            app::update(app, *context_);
                                                          },
                                                      .atlas_rebuilt = [this] { ++atlas_builds; }});
    ++context_->frames;
  }

  void mouse_to(ImVec2 position) {
    ImGui::GetIO().MousePos = position;
    frame();
  }

  // Press and release of the primary button at `position`, each in a frame
  // of its own (as the backend holds a press for one frame at least), then
  // the frame that shows the result.
  void click(ImVec2 position) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = position;
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }

  void key(int index) {
    gui::imgui_compat::set_key_held(index, true);
    frame();
    gui::imgui_compat::set_key_held(index, false);
    frame();
  }

  // Shift+Tab, as the backend reports the modifier.
  void shift_tab() {
    ImGui::GetIO().KeyShift = true;
    key(KEY_TAB);
    ImGui::GetIO().KeyShift = false;
  }

  // The wheel turned by `notches` (up is positive) over `position`, then
  // the frame that shows the result.
  void wheel(ImVec2 position, float notches) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = position;
    frame();
    io.MouseWheel = notches;
    frame();
    io.MouseWheel = 0;
    frame();
  }

  // The window whose name ends in "/{name}_..." (a child of the screen),
  // the screen's own window for "", or the one named `name` exactly when it
  // starts with "##" (a tooltip: "##Tooltip_00"). Only a window that the
  // last frame drew.
  static std::optional<gui::imgui_compat::WindowView> window(std::string_view name) {
    for (const auto& w : gui::imgui_compat::windows()) {
      if (!w.active) continue;
      const bool found = name.empty() ? w.name == "##launcher"
                         : name.starts_with("##")
                             ? w.name == name
                             : w.name.find("/" + std::string(name) + "_") != std::string_view::npos;
      if (found) return w;
    }
    return std::nullopt;
  }

  static Box window_box(std::string_view name) {
    const auto w = window(name);
    if (!w) return {};
    return {w->pos, ImVec2(w->pos.x + w->size.x, w->pos.y + w->size.y)};
  }

  static const ImDrawList* draw_list(std::string_view name) {
    const auto w = window(name);
    return w ? w->draw_list : nullptr;
  }

  // The rectangle painted in `colour` in the window's draw list, from the
  // vertices of that colour inside `within` (everywhere when not given).
  // Anti-aliased shapes (rounded ones) have a fringe of transparent vertices
  // half a pixel outside their edge; the edge is then taken from those.
  static std::optional<Box> colour_box(std::string_view window_name, ImU32 colour,
                                       std::optional<Box> within = std::nullopt) {
    const ImDrawList* list = draw_list(window_name);
    if (list == nullptr) return std::nullopt;
    const ImU32 fringe = colour & ~IM_COL32_A_MASK;
    std::optional<Box> solid;
    std::optional<Box> outer;
    const auto extend = [](std::optional<Box>& box, ImVec2 p) {
      if (!box) {
        box = Box{p, p};
      } else {
        box->min = ImVec2(std::min(box->min.x, p.x), std::min(box->min.y, p.y));
        box->max = ImVec2(std::max(box->max.x, p.x), std::max(box->max.y, p.y));
      }
    };
    for (const ImDrawVert& v : list->VtxBuffer) {
      if (v.col != colour && v.col != fringe) continue;
      if (within &&
          (v.pos.x < within->min.x || v.pos.x > within->max.x || v.pos.y < within->min.y || v.pos.y > within->max.y)) {
        continue;
      }
      extend(v.col == colour ? solid : outer, v.pos);
    }
    if (!solid) return std::nullopt;
    if (!outer) return solid;
    return Box{ImVec2(outer->min.x + 0.5f, outer->min.y + 0.5f), ImVec2(outer->max.x - 0.5f, outer->max.y - 0.5f)};
  }

  // The bounds of what the window drew with `texture`.
  static std::optional<Box> texture_box(std::string_view window_name, ImTextureID texture) {
    const ImDrawList* list = draw_list(window_name);
    if (list == nullptr) return std::nullopt;
    std::optional<Box> box;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.TextureId != texture || cmd.UserCallback != nullptr) continue;
      for (unsigned int i = 0; i < cmd.ElemCount; ++i) {
        const ImDrawVert& v =
            list->VtxBuffer[static_cast<int>(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])];
        if (!box) box = Box{v.pos, v.pos};
        box->min = ImVec2(std::min(box->min.x, v.pos.x), std::min(box->min.y, v.pos.y));
        box->max = ImVec2(std::max(box->max.x, v.pos.x), std::max(box->max.y, v.pos.y));
      }
    }
    return box;
  }

  struct Glyph {
    std::string text;  // the character, UTF-8
    ImVec2 pos;        // top left of the glyph's quad
    ImU32 colour;
    ImVec2 end;  // bottom right of the glyph's quad
  };

  // The characters the window drew, in drawing order (blanks draw nothing).
  static std::vector<Glyph> glyphs(std::string_view window_name) {
    std::map<std::pair<float, float>, const ImFontGlyph*> by_uv;
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
      for (const ImFontGlyph& g : font->Glyphs) {
        if (g.Visible) by_uv[{g.U0, g.V0}] = &g;
      }
    }
    std::vector<Glyph> result;
    const ImDrawList* list = draw_list(window_name);
    if (list == nullptr) return result;
    const auto& v = list->VtxBuffer;
    for (int i = 0; i + 3 < v.Size; ++i) {
      const auto found = by_uv.find({v[i].uv.x, v[i].uv.y});
      if (found == by_uv.end()) continue;
      const ImFontGlyph& g = *found->second;
      if (v[i + 1].uv.x != g.U1 || v[i + 1].uv.y != g.V0 || v[i + 2].uv.x != g.U1 || v[i + 2].uv.y != g.V1) {
        continue;
      }
      result.push_back(Glyph{utf8::encode(g.Codepoint), v[i].pos, v[i].col, v[i + 2].pos});
      i += 3;
    }
    return result;
  }

  static std::string drawn_text(std::string_view window_name) {
    std::string text;
    for (const Glyph& g : glyphs(window_name)) text += g.text;
    return text;
  }

  // `text` without its blanks and line breaks, as drawn_text() reads it.
  static std::string without_blanks(std::string_view text) {
    std::string result;
    for (const char c : text) {
      if (c != ' ' && c != '\n' && c != '\t') result += c;
    }
    return result;
  }

  [[nodiscard]] RecordingContext& context() { return *context_; }
  [[nodiscard]] gui::FontSet& fonts() { return *fonts_; }

  app::LauncherApp app;
  int passes = 0;               // of the last frame
  bool frame_complete = false;  // whether the last frame's kept pass had every glyph it asked for
  int atlas_builds = 0;         // since the fixture was made

 private:
  ImGuiContext* imgui_ = nullptr;
  std::unique_ptr<gui::FontSet> fonts_;
  std::unique_ptr<RecordingContext> context_;
};

}  // namespace vesprin::test
