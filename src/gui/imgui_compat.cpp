#include "gui/imgui_compat.hpp"

#include <imgui_internal.h>

namespace vesprin::gui::imgui_compat {

int key_count() { return static_cast<int>(sizeof(ImGuiIO::KeysDown) / sizeof(bool)); }

// The range check also covers a name no key is mapped to: Dear ImGui marks it with -1 in KeyMap,
// which reads here as not held.
bool is_key_held(int key) { return key >= 0 && key < key_count() && ImGui::GetIO().KeysDown[key]; }

void set_key_held(int key, bool held) {
  if (key >= 0 && key < key_count()) ImGui::GetIO().KeysDown[key] = held;
}

void map_key(ImGuiKey named, int key) { ImGui::GetIO().KeyMap[named] = key; }

bool key_pressed(ImGuiKey named, bool repeat) {
  const int key = ImGui::GetKeyIndex(named);
  return key >= 0 && key < key_count() && ImGui::IsKeyPressed(key, repeat);
}

void activate_with_enter() {
  ImGuiIO& io = ImGui::GetIO();
  if ((io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) == 0) return;
  for (const ImGuiKey named : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter}) {
    // Space reaches ImGuiNavInput_Activate the same way, in NewFrame().
    if (is_key_held(io.KeyMap[named])) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
  }
}

void clear_navigation_inputs() {
  ImGuiIO& io = ImGui::GetIO();
  for (float& input : io.NavInputs) input = 0.0f;
}

ImFont* add_font_in_place(ImFontAtlas& atlas, std::string_view data, ImFontConfig config) {
  config.FontData = const_cast<char*>(data.data());
  config.FontDataSize = static_cast<int>(data.size());
  config.FontDataOwnedByAtlas = true;  // taken as it is, not copied
  ImFont* font = atlas.AddFont(&config);
  // AddFont() stored its own copy of `config`, so the flag has to be cleared on that last entry;
  // changing the local one would have no effect.
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;  // and never freed by the atlas
  return font;
}

Character read_character(std::string_view text) {
  if (text.empty()) return {0, 1};
  unsigned int c = 0;
  const int bytes = ImTextCharFromUtf8(&c, text.data(), text.data() + text.size());
  // U+1F600, for example, is above 0xFFFF and becomes U+FFFD, yet still counts its 4 bytes.
  if (c > IM_UNICODE_CODEPOINT_MAX) c = IM_UNICODE_CODEPOINT_INVALID;
  return {static_cast<char32_t>(c), static_cast<std::size_t>(bytes > 0 ? bytes : 1)};
}

bool begin_child(const char* id, ImVec2 size, const ChildOptions& options) {
  ImGuiWindowFlags flags = options.flags;
  if (options.padded) flags |= ImGuiWindowFlags_AlwaysUseWindowPadding;
  if (options.nav_flattened) flags |= ImGuiWindowFlags_NavFlattened;
  return ImGui::BeginChild(id, size, options.border, flags);
}

std::vector<WindowView> windows() {
  std::vector<WindowView> views;
  for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    views.push_back(WindowView{window->Name, window->Pos, window->Size, window->Scroll, window->ScrollbarY,
                               window->Active, window->DrawList});
  }
  return views;
}

}  // namespace vesprin::gui::imgui_compat
