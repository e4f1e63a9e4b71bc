// The GUI shell as the screen sees it: the window's context handle, textures
// and the application interface. The screen code depends only on Dear ImGui
// and on this interface, so that another shell can take the GLFW one's place
// (the shell itself is started through gui/shell.hpp).
#pragma once
#include <imgui.h>

#include <any>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "gui/png_image.hpp"

namespace vesprin::gui {

// A GPU texture; the last copy of the handle releases it.
class Texture {
 public:
  struct Data {
    ImTextureID id{};
    // The name it was loaded under ("vesprin-title"): what a debugger or a
    // graphics trace shows of it.
    std::string name;
    // The picture's size in pixels, as floating-point points: what layout
    // goes by. For a texture that holds a reduced copy of a picture, the
    // size of the picture it was made from.
    ImVec2 size{0, 0};
    virtual ~Data() = default;
  };

  Texture() = default;
  explicit Texture(std::shared_ptr<Data> data) : data_(std::move(data)) {}

  [[nodiscard]] ImTextureID id() const { return data_ ? data_->id : ImTextureID{}; }
  [[nodiscard]] std::string_view name() const { return data_ ? std::string_view(data_->name) : std::string_view(); }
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

  // Points to pixels: the display's scale factor. Every size the screen
  // gives Dear ImGui is in points times this factor.
  [[nodiscard]] virtual float scale() const { return 1.0f; }

  // The proportional font rasterised at `points`, one of the sizes the
  // application handed to the shell (WindowOptions::font_points); nullptr,
  // Dear ImGui's default font, for any other size. The font holds the
  // glyphs of the texts announced through use_text(); ask for it anew in
  // every frame, as it changes when glyphs are added.
  [[nodiscard]] virtual ImFont* font(float points) const {
    (void)points;
    return nullptr;
  }

  // Announces that `text` is drawn at `points` in this frame. Characters
  // that the font lacks and a font of the system has are added before any
  // frame is shown: the shell rebuilds the font atlas and this frame anew.
  virtual void use_text(float points, std::string_view text) {
    (void)points;
    (void)text;
  }

  // How many frames the window has shown so far. The frame being built is
  // shown once it is complete: work that must wait until the player has
  // seen this frame notes the count and waits for a higher one. GUI thread
  // only.
  [[nodiscard]] virtual std::uint64_t frames_shown() const { return 0; }

  // Drops the input (pointer, buttons, wheel, keys, characters) that has
  // reached the window and not yet been handed to the screen: call after
  // work that blocked the GUI thread, so that clicks and keys made while
  // the window could not answer are not acted on afterwards. Takes effect
  // once the current frame has ended. GUI thread only.
  virtual void drop_input() {}

  // Blocks the calling thread until the window has shown its first frame,
  // or has closed, or `limit` has passed, whichever comes first: work that
  // can wait (the update check) leaves the processor to the window until
  // the player sees it. Never call it on the GUI thread.
  virtual void wait_for_first_frame(std::chrono::milliseconds limit) { (void)limit; }
};

// What the application's creator is given once the window and its OpenGL
// context exist. GUI thread only, and only while the creator runs.
class CreationContext {
 public:
  virtual ~CreationContext() = default;

  // The window's context. Copies of the pointer may go to other threads,
  // which may keep calling request_redraw() after the window has closed.
  [[nodiscard]] virtual std::shared_ptr<Context> context() = 0;

  // Uploads `image` (straight alpha) as the texture `name`, sampled linearly both
  // ways, clamped at its edges and without mipmaps. When the image is a
  // reduced copy of a larger picture, `source_size` is that picture's size,
  // which the texture then reports as its size().
  [[nodiscard]] virtual Texture load_texture(std::string_view name, const RgbaImage& image, ImVec2 source_size) = 0;

  // What the window's start-up work (the shell's WindowOptions::prepare)
  // made for the application: handed over once, to the first call; empty
  // when there was no such work, and for every later call.
  [[nodiscard]] virtual std::any take_prepared() { return {}; }
};

// The application object, owned by the shell from the creator's return
// until the window closes.
class App {
 public:
  virtual ~App() = default;
  // Builds one frame, between Dear ImGui's NewFrame() and Render().
  virtual void update(Context& context) = 0;
};

// Makes the application; a callable without captured state.
using Creator = Expected<std::unique_ptr<App>> (*)(CreationContext& creation);

// A Creator for an application kept as a plain `State` object: `Create`
// makes it, `Update` builds each frame from it.
template <class State, std::unique_ptr<State> (*Create)(CreationContext&), void (*Update)(State&, Context&)>
Expected<std::unique_ptr<App>> app_creator(CreationContext& creation) {
  struct Holder final : App {
    explicit Holder(std::unique_ptr<State> s) : state(std::move(s)) {}
    void update(Context& context) override { Update(*state, context); }
    std::unique_ptr<State> state;
  };
  return std::make_unique<Holder>(Create(creation));
}

}  // namespace vesprin::gui
