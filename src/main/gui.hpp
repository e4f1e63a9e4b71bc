// The GUI shell as the screen sees it: the window's context handle. The
// screen code depends only on Dear ImGui and on this interface, so that
// another shell can take the GLFW one's place.
#pragma once
#include <imgui.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vesprin::gui {

// A GPU texture; the last copy of the handle releases it.
class Texture {
 public:
  struct Data {
    ImTextureID id{};
    ImVec2 size{0, 0};  // in pixels, as floating-point points
    virtual ~Data() = default;
  };

  Texture() = default;
  explicit Texture(std::shared_ptr<Data> data) : data_(std::move(data)) {}

  [[nodiscard]] ImTextureID id() const { return data_ ? data_->id : ImTextureID{}; }
  [[nodiscard]] ImVec2 size() const { return data_ ? data_->size : ImVec2{0, 0}; }
  [[nodiscard]] explicit operator bool() const { return data_ != nullptr; }

 private:
  std::shared_ptr<Data> data_;
};

// The window's context, handed to the creator and to every frame.
class Context {
 public:
  virtual ~Context() = default;

  // Asks for one more frame as soon as possible. Safe to call from any
  // thread, also after the window has closed.
  virtual void request_redraw() = 0;

  // Closes the window once the current frame has ended. GUI thread only.
  virtual void close_window() = 0;
};

}  // namespace vesprin::gui
