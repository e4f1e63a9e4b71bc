#include "gui/imgui_compat.hpp"

#include <imgui_internal.h>

namespace vesprin::gui::imgui_compat {

int key_count() { return static_cast<int>(sizeof(ImGuiIO::KeysDown) / sizeof(bool)); }

bool is_key_held(int key) { return key >= 0 && key < key_count() && ImGui::GetIO().KeysDown[key]; }

void set_key_held(int key, bool held) {
  if (key >= 0 && key < key_count()) ImGui::GetIO().KeysDown[key] = held;
}

void map_key(ImGuiKey named, int key) { ImGui::GetIO().KeyMap[named] = key; }

bool begin_child(const char* id, ImVec2 size, const ChildOptions& options) {
  ImGuiWindowFlags flags = options.flags;
  if (options.padded) flags |= ImGuiWindowFlags_AlwaysUseWindowPadding;
  if (options.nav_flattened) flags |= ImGuiWindowFlags_NavFlattened;
  return ImGui::BeginChild(id, size, options.border, flags);
}

std::vector<WindowView> windows() {
  std::vector<WindowView> views;
  for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    views.push_back(
        WindowView{window->Name, window->Pos, window->Size, window->Scroll, window->ScrollbarY, window->DrawList});
  }
  return views;
}

}  // namespace vesprin::gui::imgui_compat
