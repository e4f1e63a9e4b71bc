// The calls whose form belongs to Dear ImGui 1.86, the version Debian ships:
// the key table the backends fill, the colour of the keyboard-focus frame,
// child windows' border and padding flags, and the window list that tests
// read back. A newer Dear ImGui changes these, and only this file and its
// .cpp then need changing.
#pragma once
#include <imgui.h>

#include <string_view>
#include <vector>

namespace vesprin::gui::imgui_compat {

// Keys are indices into io.KeysDown, as the backends' io.KeyMap assigns
// them (GLFW key codes with the GLFW backend).
[[nodiscard]] int key_count();
[[nodiscard]] bool is_key_held(int key);
void set_key_held(int key, bool held);
// Makes `key` the one Dear ImGui reads for `named` (the backends do this
// for their own keys).
void map_key(ImGuiKey named, int key);

// The colour slot of the frame around the widget that has keyboard focus.
inline constexpr ImGuiCol NAV_HIGHLIGHT = ImGuiCol_NavHighlight;

struct ChildOptions {
  bool border = false;
  // Keep WindowPadding inside the child even without a border (a
  // borderless child ignores it otherwise).
  bool padded = false;
  // Keyboard navigation moves between the child's items and its parent's
  // as if they were one window.
  bool nav_flattened = false;
  ImGuiWindowFlags flags = 0;  // further window flags
};

// ImGui::BeginChild with these options; end it with ImGui::EndChild().
bool begin_child(const char* id, ImVec2 size, const ChildOptions& options);

// A window of the current frame as tests read it back.
struct WindowView {
  std::string_view name;
  ImVec2 pos;
  ImVec2 size;
  ImVec2 scroll;            // how far its contents are scrolled
  bool vertical_scrollbar;  // whether it shows a vertical scroll bar
  const ImDrawList* draw_list;
};
[[nodiscard]] std::vector<WindowView> windows();

}  // namespace vesprin::gui::imgui_compat
