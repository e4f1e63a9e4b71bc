// The calls whose form belongs to Dear ImGui 1.86, the version Debian ships:
// the key table the backends fill, named keys' presses, keyboard activation, the colour of the
// keyboard-focus frame, child windows' border and padding flags, adding a
// font without a copy, its UTF-8 reading, and the window list that tests
// read back. A newer Dear ImGui changes these, and only this file and its
// .cpp then need changing.
#pragma once
#include <imgui.h>

#include <cstddef>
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

// Whether the key Dear ImGui names `named` went down in this frame; with
// `repeat`, also at each repeat while it is held (io.KeyRepeatDelay and
// io.KeyRepeatRate). False for a key the backend does not map.
[[nodiscard]] bool key_pressed(ImGuiKey named, bool repeat);

// Lets Enter and keypad Enter, while held, activate the item that has the
// keyboard focus exactly as Space does (Dear ImGui 1.86 gives them to text
// fields only). Call before every NewFrame(), once the backend has set the
// frame's keys; the backend clears what this sets before the next frame.
void activate_with_enter();

// What a backend does to the navigation inputs at the start of each frame,
// for drivers of Dear ImGui without one (tests).
void clear_navigation_inputs();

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

// Adds a font to `atlas` that reads the font file `data` where it lies:
// Dear ImGui 1.86 copies the file for every font unless it may free it
// itself, which would free a file shared by several sizes many times over.
// `data` must stay until the atlas has been built and its input cleared
// (ImFontAtlas::ClearInputData), which then leaves it alone.
ImFont* add_font_in_place(ImFontAtlas& atlas, std::string_view data, ImFontConfig config);

// The first character of UTF-8 `text` (not empty) as Dear ImGui reads it
// when drawing: an invalid sequence, or a character beyond those this build
// of Dear ImGui draws (its ImWchar is 16 bits wide), reads as U+FFFD.
// `bytes` is how much of the text it took, at least 1.
struct Character {
  char32_t code_point;
  std::size_t bytes;
};
[[nodiscard]] Character read_character(std::string_view text);

// A window of the current frame as tests read it back.
struct WindowView {
  std::string_view name;
  ImVec2 pos;
  ImVec2 size;
  ImVec2 scroll;            // how far its contents are scrolled
  bool vertical_scrollbar;  // whether it shows a vertical scroll bar
  bool active;              // whether the frame drew it
  const ImDrawList* draw_list;
};
[[nodiscard]] std::vector<WindowView> windows();

}  // namespace vesprin::gui::imgui_compat
