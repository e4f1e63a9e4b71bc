// A window on the GUI shell with an application that only counts its
// frames, for the end-to-end test of the frame loop. Prints "frame {n}"
// after building each frame. A thread of its own asks for a redraw each
// time a file named "redraw" appears in the working directory (removing the
// file), and once more after the window has closed.
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "gui/gui.hpp"
#include "gui/shell.hpp"

namespace {

using namespace vesprin;

std::atomic<bool> window_closed{false};
std::shared_ptr<gui::Context> window_context;
std::thread redraw_requester;

struct FrameCounter final : gui::App {
  int frames = 0;
  void update(gui::Context&) override {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::Text("frame %d", frames + 1);
    ImGui::End();
    std::printf("frame %d\n", ++frames);
    std::fflush(stdout);
  }
};

Expected<std::unique_ptr<gui::App>> create(gui::CreationContext& creation) {
  window_context = creation.context();
  redraw_requester = std::thread([context = window_context] {
    while (!window_closed) {
      std::error_code ignored;
      if (std::filesystem::remove("redraw", ignored)) context->request_redraw();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  return std::make_unique<FrameCounter>();
}

}  // namespace

int main() {
  gui::WindowOptions window;
  window.title = "shell probe";
  window.inner_size = ImVec2(320, 200);
  window.resizable = false;
  const auto result = gui::run("shell probe", window, gui::RenderOptions{}, create);

  // The context outlives the window; its redraw request then does nothing.
  std::thread([] {
    if (window_context) window_context->request_redraw();
  }).join();
  window_closed = true;
  if (redraw_requester.joinable()) redraw_requester.join();

  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().message.c_str());
    return 1;
  }
  return 0;
}
