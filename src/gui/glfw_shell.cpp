// The GUI shell over GLFW 3, OpenGL 3 and Dear ImGui's own backends for both.
#include <GLFW/glfw3.h>  // includes the system's <GL/gl.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <any>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/gui.hpp"
#include "gui/imgui_compat.hpp"
#include "gui/shell.hpp"
#include "platform/memory.hpp"

// The system's <GL/gl.h> on Windows is OpenGL 1.1's, which lacks it.
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace vesprin::gui {
namespace {

// Frames drawn after the last input: one for a click's release, one for the
// state it changed, one for hover and scrolling that lag a frame behind.
constexpr int SETTLE_FRAMES = 3;

// GLFW's description of the calling thread's last error.
std::string glfw_error(std::string_view what) {
  const char* description = nullptr;
  glfwGetError(&description);
  std::string text(what);
  if (description != nullptr && *description != '\0') {
    text += ": ";
    text += description;
  }
  return text;
}

class GlfwContext final : public Context {
 public:
  GlfwContext(GLFWwindow* window, float scale, FontSet& fonts) : window_(window), scale_(scale), fonts_(fonts) {}

  void request_redraw() override {
    std::lock_guard lock(mutex_);
    if (window_ != nullptr) glfwPostEmptyEvent();
  }

  void close_window() override {
    std::lock_guard lock(mutex_);
    if (window_ != nullptr) glfwSetWindowShouldClose(window_, GLFW_TRUE);
  }

  // Asks for the window to be brought to the front, which the GUI thread
  // does when it wakes. Safe to call from any thread, also after the window
  // has closed.
  void request_bring_forward() {
    std::lock_guard lock(mutex_);
    if (window_ == nullptr) return;
    bring_forward_requested_ = true;
    glfwPostEmptyEvent();
  }

  // Whether the window has been asked to come to the front since the last
  // call. GUI thread only.
  [[nodiscard]] bool take_bring_forward_request() {
    std::lock_guard lock(mutex_);
    return std::exchange(bring_forward_requested_, false);
  }

  [[nodiscard]] std::uint64_t frames_shown() const override { return frames_shown_; }
  void drop_input() override { drop_input_requested_ = true; }

  // The frame loop's side of the two above. GUI thread only.
  void frame_shown() { ++frames_shown_; }
  [[nodiscard]] bool take_drop_input_request() { return std::exchange(drop_input_requested_, false); }

  [[nodiscard]] float scale() const override { return scale_; }
  [[nodiscard]] ImFont* font(float points) const override { return fonts_.at(points); }
  void use_text(float points, std::string_view text) override { fonts_.use_text(points, text); }

  void wait_for_first_frame(std::chrono::milliseconds limit) override {
    std::unique_lock lock(mutex_);
    first_frame_shown_.wait_for(lock, limit, [this] { return first_frame_done_; });
  }

  // The first frame has been drawn (or the window is going away): threads
  // waiting for it go on.
  void first_frame_done() {
    {
      std::lock_guard lock(mutex_);
      first_frame_done_ = true;
    }
    first_frame_shown_.notify_all();
  }

  // Cuts the context off from the window before GLFW shuts down; redraw
  // requests from other threads do nothing from then on.
  void detach() {
    first_frame_done();
    std::lock_guard lock(mutex_);
    window_ = nullptr;
  }

 private:
  std::mutex mutex_;
  std::condition_variable first_frame_shown_;
  bool first_frame_done_ = false;
  bool bring_forward_requested_ = false;
  std::uint64_t frames_shown_ = 0;     // GUI thread only
  bool drop_input_requested_ = false;  // GUI thread only
  GLFWwindow* window_;
  const float scale_;
  FontSet& fonts_;
};

struct GlTexture final : Texture::Data {
  GLuint gl_name = 0;
  ~GlTexture() override { glDeleteTextures(1, &gl_name); }
};

class GlfwCreation final : public CreationContext {
 public:
  GlfwCreation(std::shared_ptr<GlfwContext> context, std::any prepared)
      : context_(std::move(context)), prepared_(std::move(prepared)) {}

  std::shared_ptr<Context> context() override { return context_; }

  Texture load_texture(std::string_view name, const RgbaImage& image, ImVec2 source_size) override {
    auto texture = std::make_shared<GlTexture>();
    texture->name = std::string(name);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &texture->gl_name);
    glBindTexture(GL_TEXTURE_2D, texture->gl_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    texture->id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture->gl_name));
    texture->size = source_size;
    return Texture(std::move(texture));
  }

  std::any take_prepared() override { return std::exchange(prepared_, std::any()); }

 private:
  std::shared_ptr<GlfwContext> context_;
  std::any prepared_;
};

// What the window's callbacks report to the frame loop. Dear ImGui's GLFW
// backend chains to these after the fact: it installs its own callbacks over
// them and calls them first.
struct LoopState {
  int frames_due = 1;  // the first frame
  // Keys pressed since the last frame: a press and its release that arrive
  // together would otherwise never show Dear ImGui a key held down.
  std::vector<int> pressed_keys;
  bool restore_from_maximize = false;
};

LoopState& loop_state(GLFWwindow* window) { return *static_cast<LoopState*>(glfwGetWindowUserPointer(window)); }

void settle(GLFWwindow* window) {
  LoopState& state = loop_state(window);
  state.frames_due = std::max(state.frames_due, 1 + SETTLE_FRAMES);
}

void install_loop_callbacks(GLFWwindow* window) {
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { settle(w); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { settle(w); });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { settle(w); });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { settle(w); });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { settle(w); });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { settle(w); });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int) {
    if (action == GLFW_PRESS) loop_state(w).pressed_keys.push_back(key);
    settle(w);
  });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) {
    LoopState& state = loop_state(w);
    state.frames_due = std::max(state.frames_due, 1);
  });
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { settle(w); });
  glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int) { settle(w); });
}

// Holds every key pressed since the last frame down for the coming frame,
// even when its release has come in as well; returns the keys to let go of
// after that frame.
std::vector<int> hold_pressed_keys(LoopState& state) {
  std::vector<int> release_after;
  for (const int key : state.pressed_keys) {
    if (key >= 0 && key < imgui_compat::key_count() && !imgui_compat::is_key_held(key)) {
      imgui_compat::set_key_held(key, true);
      release_after.push_back(key);
    }
  }
  state.pressed_keys.clear();
  return release_after;
}

// Empties the window's queue of input without acting on it: the window's
// input callbacks (Dear ImGui's backend, chained to the loop's own) are
// taken away while the queue is read, then given back. Keys whose release
// went with the dropped input are let go in Dear ImGui, as are the
// modifiers; the pointer's place and buttons Dear ImGui reads anew from
// GLFW in every frame.
void drop_queued_input(GLFWwindow* window) {
  const auto cursor = glfwSetCursorPosCallback(window, nullptr);
  const auto button = glfwSetMouseButtonCallback(window, nullptr);
  const auto scroll = glfwSetScrollCallback(window, nullptr);
  const auto key = glfwSetKeyCallback(window, nullptr);
  const auto character = glfwSetCharCallback(window, nullptr);
  glfwPollEvents();
  glfwSetCursorPosCallback(window, cursor);
  glfwSetMouseButtonCallback(window, button);
  glfwSetScrollCallback(window, scroll);
  glfwSetKeyCallback(window, key);
  glfwSetCharCallback(window, character);

  for (int k = GLFW_KEY_SPACE; k <= GLFW_KEY_LAST && k < imgui_compat::key_count(); ++k) {
    if (imgui_compat::is_key_held(k) && glfwGetKey(window, k) != GLFW_PRESS) imgui_compat::set_key_held(k, false);
  }
  glfwGetError(nullptr);  // key codes GLFW does not know are no failure
  ImGuiIO& io = ImGui::GetIO();
  const auto held = [](int a, int b) { return imgui_compat::is_key_held(a) || imgui_compat::is_key_held(b); };
  io.KeyCtrl = held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
  io.KeyShift = held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
  io.KeyAlt = held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
  io.KeySuper = held(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
}

// The font atlas, rebuilt by the FontSet, replaces the one on the GPU; its
// pixels are not kept in memory.
void upload_font_atlas() {
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  ImGui::GetIO().Fonts->ClearTexData();
}

// Builds one frame (passes for missing glyphs included, see gui/frame.hpp)
// and shows it; false when it still lacked glyphs.
bool draw_frame(GLFWwindow* window, App& app, Context& context, FontSet& fonts) {
  const bool complete = build_frame(fonts, *ImGui::GetIO().Fonts,
                                    FrameSteps{.backends_new_frame =
                                                   [] {
                                                     ImGui_ImplOpenGL3_NewFrame();
                                                     ImGui_ImplGlfw_NewFrame();
                                                   },
                                               .update = [&] { app.update(context); },
                                               .atlas_rebuilt = upload_font_atlas});

  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  if (width <= 0 || height <= 0) return complete;  // minimized: nothing to show
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window);
  return complete;
}

// The window restored when it is minimised, raised and given the keyboard
// focus.
void bring_forward(GLFWwindow* window) {
  if (glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE) glfwRestoreWindow(window);
  glfwFocusWindow(window);
}

// Everything of one run that needs taking down in reverse order.
struct Session {
  GLFWwindow* window = nullptr;
  LoopState loop;  // what the window's callbacks report
  bool imgui = false;
  bool platform_backend = false;
  bool renderer_backend = false;
  std::shared_ptr<GlfwContext> context;
  platform::SingleInstance* single_instance = nullptr;  // asks for the window while set

  ~Session() {
    if (single_instance != nullptr) single_instance->on_bring_forward({});
    if (context) context->detach();
    if (renderer_backend) ImGui_ImplOpenGL3_Shutdown();
    if (platform_backend) ImGui_ImplGlfw_Shutdown();
    if (imgui) ImGui::DestroyContext();
    if (window != nullptr) glfwDestroyWindow(window);
    glfwTerminate();
  }
};

int to_pixels(float points, float scale) { return static_cast<int>(std::lround(points * scale)); }

// Points to pixels: the primary monitor's content scale.
float monitor_scale() {
  float scale = 1.0f;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor(); monitor != nullptr) {
    float y_scale = 1.0f;
    glfwGetMonitorContentScale(monitor, &scale, &y_scale);
    if (!(scale > 0.0f)) scale = 1.0f;
  }
  return scale;
}

// The start-up work done on one helper thread while the window and its
// OpenGL context are made, which takes the longest: the fonts looked up and
// a first atlas built (it holds only the blank and "?": the first frame asks
// for the glyphs of its texts), then the application's WindowOptions::prepare,
// whose result finish() hands on with the fonts.
// One thread, so that the GUI thread, the window system and the renderer
// keep the rest of a small machine. Dear ImGui is left alone on the calling
// thread until finish().
class StartupWork {
 public:
  StartupWork(ImFontAtlas& atlas, float scale, const WindowOptions& options)
      : atlas_(atlas), scale_(scale), font_points_(options.font_points), prepare_(options.prepare) {
    try {
      thread_ = std::jthread([this] { run(); });
    } catch (const std::system_error&) {
      run();
    }
  }

  struct Result {
    std::unique_ptr<FontSet> fonts;
    std::any prepared;  // what WindowOptions::prepare returned
  };

  [[nodiscard]] Result finish() {
    if (thread_.joinable()) thread_.join();
    return {std::move(fonts_), std::move(prepared_)};
  }

 private:
  void run() {
    build_fonts();
    if (prepare_ != nullptr) prepared_ = prepare_(scale_);
  }

  void build_fonts() {
    fonts_ = std::make_unique<FontSet>(scale_, font_points_);
    (void)fonts_->build(atlas_);
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas_.GetTexDataAsRGBA32(&pixels, &width, &height);
  }

  ImFontAtlas& atlas_;
  const float scale_;
  const std::vector<float> font_points_;
  std::any (*const prepare_)(float);
  std::unique_ptr<FontSet> fonts_;
  std::any prepared_;
  std::jthread thread_;
};

// The window with its size limits, icon and the frame loop's callbacks,
// its OpenGL context current on this thread.
Expected<void> open_window(Session& session, std::string_view app_name, const WindowOptions& options,
                           const RenderOptions& rendering, float scale) {
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_RESIZABLE, options.resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_SAMPLES, rendering.multisampling);
  glfwWindowHint(GLFW_DEPTH_BITS, rendering.depth_bits);
  glfwWindowHint(GLFW_STENCIL_BITS, rendering.stencil_bits);
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);

  const std::string title = options.title.empty() ? std::string(app_name) : options.title;
  session.window = glfwCreateWindow(to_pixels(options.inner_size.x, scale), to_pixels(options.inner_size.y, scale),
                                    title.c_str(), nullptr, nullptr);
  if (session.window == nullptr) return fail(glfw_error("cannot open the window"));
  GLFWwindow* window = session.window;

  const ImVec2 min_size = options.min_inner_size.value_or(ImVec2(-1, -1));
  const ImVec2 max_size = options.max_inner_size.value_or(ImVec2(-1, -1));
  glfwSetWindowSizeLimits(window, min_size.x < 0 ? GLFW_DONT_CARE : to_pixels(min_size.x, scale),
                          min_size.y < 0 ? GLFW_DONT_CARE : to_pixels(min_size.y, scale),
                          max_size.x < 0 ? GLFW_DONT_CARE : to_pixels(max_size.x, scale),
                          max_size.y < 0 ? GLFW_DONT_CARE : to_pixels(max_size.y, scale));
  if (options.icon && options.icon->width > 0 && options.icon->height > 0) {
    GLFWimage icon{static_cast<int>(options.icon->width), static_cast<int>(options.icon->height),
                   const_cast<unsigned char*>(options.icon->pixels.data())};
    glfwSetWindowIcon(window, 1, &icon);
    glfwGetError(nullptr);  // some window systems take no icons; that is no failure
  }

  session.loop.restore_from_maximize = !options.maximize_button;
  glfwSetWindowUserPointer(window, &session.loop);
  install_loop_callbacks(window);
  glfwSetWindowMaximizeCallback(window, [](GLFWwindow* w, int maximized) {
    if (maximized == GLFW_TRUE && loop_state(w).restore_from_maximize) glfwRestoreWindow(w);
  });

  glfwMakeContextCurrent(window);
  glfwSwapInterval(rendering.vsync ? 1 : 0);
  return {};
}

// Dear ImGui's GLFW and OpenGL 3 backends on the window; the font atlas
// moves to the GPU.
Expected<void> start_backends(Session& session) {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing is saved between runs
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;

  session.platform_backend = ImGui_ImplGlfw_InitForOpenGL(session.window, true);
  session.renderer_backend =
      session.platform_backend && ImGui_ImplOpenGL3_Init(nullptr) && ImGui_ImplOpenGL3_CreateDeviceObjects();
  if (!session.renderer_backend) return fail("cannot set up the OpenGL renderer");
  // The atlas lives on the GPU from here on.
  io.Fonts->ClearTexData();
  return {};
}

// Later starts of the program that ask for the window bring it forward,
// through the context, from the claim's thread.
void connect_single_instance(Session& session, platform::SingleInstance* single_instance) {
  if (single_instance == nullptr) return;
  session.single_instance = single_instance;
  single_instance->on_bring_forward([context = session.context] { context->request_bring_forward(); });
}

// The application, made by its creator with the window's context and what
// the start-up work prepared for it.
Expected<std::unique_ptr<App>> create_app(Session& session, Creator create, std::any prepared) {
  GlfwCreation creation(session.context, std::move(prepared));
  auto created = create(creation);
  // Start-up's big buffers are freed by now; they should not stay resident.
  platform::release_unused_memory();
  return created;
}

// Draws frames as the window asks for them until it is closed: for input,
// window events and redraw requests, then the few more that Dear ImGui
// needs to settle; a window left alone waits without drawing.
void frame_loop(Session& session, App& app, FontSet& fonts) {
  GLFWwindow* window = session.window;
  LoopState& loop = session.loop;
  while (glfwWindowShouldClose(window) == GLFW_FALSE) {
    if (loop.frames_due > 0) {
      glfwPollEvents();
    } else {
      glfwWaitEvents();
      loop.frames_due = std::max(loop.frames_due, 1);
    }
    if (glfwWindowShouldClose(window) == GLFW_TRUE) break;
    if (session.context->take_bring_forward_request()) bring_forward(window);

    const std::vector<int> release_after = hold_pressed_keys(loop);
    const bool complete = draw_frame(window, app, *session.context, fonts);
    session.context->frame_shown();
    session.context->first_frame_done();
    --loop.frames_due;
    if (!complete) loop.frames_due = std::max(loop.frames_due, 1);
    for (const int key : release_after) {
      if (glfwGetKey(window, key) != GLFW_PRESS) imgui_compat::set_key_held(key, false);
    }
    if (!release_after.empty()) loop.frames_due = std::max(loop.frames_due, 1 + SETTLE_FRAMES);
    if (session.context->take_drop_input_request()) {
      drop_queued_input(window);
      // Hover follows the pointer's place as it is now.
      loop.frames_due = std::max(loop.frames_due, 1 + SETTLE_FRAMES);
    }
  }
}

}  // namespace

Expected<void> run(std::string_view app_name, const WindowOptions& options, const RenderOptions& rendering,
                   Creator create) {
  if (glfwInit() != GLFW_TRUE) return fail(glfw_error("cannot start the window system"));
  Session session;
  const float scale = monitor_scale();

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  session.imgui = true;
  StartupWork startup_work(*ImGui::GetIO().Fonts, scale, options);
  auto opened = open_window(session, app_name, options, rendering, scale);
  auto [fonts, prepared] = startup_work.finish();
  if (!opened) return opened;
  if (auto started = start_backends(session); !started) return started;

  session.context = std::make_shared<GlfwContext>(session.window, scale, *fonts);
  connect_single_instance(session, options.single_instance);
  auto app = create_app(session, create, std::move(prepared));
  if (!app) return pass_up(app);
  frame_loop(session, **app, *fonts);
  app->reset();  // its textures go while the OpenGL context is still current
  return {};
}

}  // namespace vesprin::gui
