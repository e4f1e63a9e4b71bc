/*
 * Runs a private X server for tests and drives the programs shown on it. The constructor starts
 * Xvfb and learns its display number, which the other methods hand to their child processes as
 * DISPLAY. Queries, input and screenshots go through run_tool(), which runs one command-line tool
 * to its end and returns its stdout; the callers parse that text. Closing a window is the
 * exception and talks to the server through libX11. Failures come back as Expected errors, while a
 * server that does not start makes the constructor throw.
 */
#include "support/xvfb.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/text.hpp"
#include "support/files.hpp"

// Last: Xlib's macros (Status, Bool, None, ...) would clash with names in
// the headers above.
#include <X11/Xlib.h>

namespace vesprin::test {
namespace {

using Clock = std::chrono::steady_clock;

// Makes a title match literally in xdotool's name search, which takes a regular expression: "a.b"
// becomes "a\.b" and no longer matches "axb".
std::string regex_escape(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Sends WM_DELETE_WINDOW, which no command-line tool of this system sends.
// libX11 is loaded at run time so that the support library links no X
// client library of its own.
Expected<void> send_delete_window(const std::string& display, WindowId window) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x11 == nullptr) return fail("cannot load libX11.so.6");
  // The Xlib header supplies only types and constants here; each function is called through a
  // pointer looked up by name, and a missing one ends the call before a connection is opened.
  auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  auto intern_atom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x11, "XInternAtom"));
  auto send_event = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(x11, "XSendEvent"));
  auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(x11, "XSync"));
  auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
  if (!open_display || !intern_atom || !send_event || !sync || !close_display) {
    dlclose(x11);
    return fail("libX11.so.6 lacks a function");
  }
  Display* connection = open_display(display.c_str());
  if (connection == nullptr) {
    dlclose(x11);
    return fail("cannot connect to display " + display);
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = intern_atom(connection, "WM_PROTOCOLS", False);
  // Format 32 makes Xlib read the payload from data.l, as longs even where a long has 64 bits. The
  // first holds the protocol's atom, the second a timestamp.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(intern_atom(connection, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = send_event(connection, window, False, NoEventMask, &event);
  // XSendEvent only queues the request; XSync sends it and waits until the server has processed
  // it. The connection must be closed before dlclose() unloads the code that serves it.
  sync(connection, False);
  close_display(connection);
  dlclose(x11);
  // Zero means that Xlib could not encode the event. Success says nothing about the window
  // closing, which is up to the program that owns it.
  if (sent == 0) return fail("XSendEvent failed");
  return {};
}

}  // namespace

// ---- Screenshot ----

std::string to_string(const Rgb& colour) {
  return "(" + std::to_string(colour.r) + ", " + std::to_string(colour.g) + ", " + std::to_string(colour.b) + ")";
}

// A point outside the image gives a default Rgb instead of an error. Pixels take four bytes, of
// which the fourth is not read: in an image 100 wide, (3, 2) starts at byte (2 * 100 + 3) * 4 =
// 812.
Rgb Screenshot::pixel(int x, int y) const {
  if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= image.width || static_cast<std::uint32_t>(y) >= image.height) {
    return {};
  }
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

// ---- Xvfb ----

Xvfb::Xvfb(int width, int height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(errno_text("pipe", errno));
  const auto log_path = work_dir_.path() / "xvfb.log";
  const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ProgramOptions options;
  // Xvfb picks a free display itself and reports it on descriptor 3, for which spawn() gets the
  // pipe's write end. Without -noreset the server would reset when its last client disconnects,
  // losing what short-lived tools had set on the root window.
  auto pid = spawn({"Xvfb", "-displayfd", "3", "-screen", "0",
                    std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset"},
                   child_environment(options), work_dir_.path(), log, log, fds[1]);
  // With this copy open, the read end would never see end of file, and a server that dies early
  // would be waited for until the deadline.
  close(fds[1]);
  if (log >= 0) close(log);
  if (!pid) {
    close(fds[0]);
    throw std::runtime_error(pid.error().message);
  }
  pid_ = *pid;

  // Xvfb writes the display's number once it accepts connections.
  std::string number;
  const auto deadline = Clock::now() + 60s;
  // The number may arrive in pieces, so reading goes on until the newline. "99\n" ends up as
  // display ":99".
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[32];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (!text::all_digits(number)) {
    const std::string log_text = read_file(log_path);
    // The destructor does not run for an object whose constructor throws, so the child has to be
    // ended here. The log is read first to go into the message.
    kill_group_and_reap(pid_);
    pid_ = -1;
    throw std::runtime_error("Xvfb did not start: " + log_text);
  }
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // SIGTERM gives the server up to 10 seconds to shut down by itself before it is killed.
    if (!wait_until(pid_, Clock::now() + 10s)) kill_group_and_reap(pid_);
  }
}

Expected<std::unique_ptr<Program>> Xvfb::start(const ProgramOptions& options) const {
  // Works on a copy, so the caller's options stay unchanged. The two display variables go in front
  // of the caller's own entries.
  ProgramOptions with_display = options;
  with_display.environment.insert(with_display.environment.begin(),
                                  {{"DISPLAY", display_}, {"LIBGL_ALWAYS_SOFTWARE", "1"}});
  return start_program(with_display);
}

// Returns stdout only when the tool exits with 0; on another exit code stderr goes into the error.
// One deadline covers both reading the output and waiting for the exit.
Expected<std::string> Xvfb::run_tool(const std::vector<std::string>& command, std::chrono::milliseconds timeout) const {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return fail(errno_text("pipe", errno));
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return fail(errno_text("pipe", errno));
  }
  ProgramOptions options;
  options.environment = {{"DISPLAY", display_}};
  auto pid = spawn(command, child_environment(options), work_dir_.path(), out[1], err[1]);
  // The child must hold the last write ends, or the reads below would not reach end of file when
  // it exits.
  close(out[1]);
  close(err[1]);
  if (!pid) {
    close(out[0]);
    close(err[0]);
    return pass_up(pid);
  }

  std::string output;
  std::string errors;
  const auto deadline = Clock::now() + timeout;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_count = 2;
  while (open_count > 0 && Clock::now() < deadline) {
    // Both pipes are watched together, since a tool blocked on a full stderr pipe would never
    // finish its stdout. The short poll lets the loop check the deadline again.
    if (poll(fds, 2, 50) <= 0) continue;
    for (auto& p : fds) {
      if (p.fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[4096];
      const ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n > 0) {
        (p.fd == out[0] ? output : errors).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(p.fd);
        // poll() skips negative descriptors, and the cleanup after the loop uses the same mark to
        // avoid closing one twice.
        p.fd = -1;
        --open_count;
      }
    }
  }
  for (const auto& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  // A pipe still open here means the deadline has passed, so the tool gets no more time. If both
  // were closed, it may still use what is left to exit.
  const auto code = wait_until(*pid, open_count > 0 ? Clock::now() : deadline);
  if (!code) {
    kill_group_and_reap(*pid);
    return fail(command.front() + " did not finish within " + std::to_string(timeout.count()) + " ms");
  }
  if (*code != 0) {
    return fail(command.front() + " failed with exit code " + std::to_string(*code) + ": " + errors);
  }
  return output;
}

bool Xvfb::has_window(const std::string& title) const { return !windows_titled(title).empty(); }

// The anchors demand the whole title, so "Main" does not find "Main window". A failed tool run
// also gives an empty list, just like no match.
std::vector<WindowId> Xvfb::windows_titled(const std::string& title) const {
  // xdotool exits with 1 while nothing matches.
  auto found = run_tool({"xdotool", "search", "--onlyvisible", "--name", "^" + regex_escape(title) + "$"});
  std::vector<WindowId> windows;
  if (!found) return windows;
  std::istringstream lines(*found);
  for (WindowId id = 0; lines >> id;) windows.push_back(id);
  return windows;
}

Expected<WindowId> Xvfb::focused_window() const {
  auto focus = run_tool({"xdotool", "getwindowfocus"});
  if (!focus) return pass_up(focus);
  std::istringstream text(*focus);
  WindowId id = 0;
  if (!(text >> id)) return fail("xdotool getwindowfocus answered: " + *focus);
  return id;
}

// Searches about every 100 ms and returns the first id listed when several windows match. The
// deadline is checked only between searches, and a timeout of 0 fails without searching. The last
// tool error goes into the message.
Expected<WindowId> Xvfb::wait_for_window(const std::string& title, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  std::string last_error = "no such window";
  while (Clock::now() < deadline) {
    // xdotool exits with 1 while nothing matches.
    auto found = run_tool({"xdotool", "search", "--onlyvisible", "--name", "^" + regex_escape(title) + "$"});
    if (found) {
      std::istringstream lines(*found);
      unsigned long id = 0;
      if (lines >> id) return id;
    } else {
      last_error = found.error().message;
    }
    std::this_thread::sleep_for(100ms);
  }
  return fail("no window titled \"" + title + "\" within " + std::to_string(timeout.count()) + " ms (" + last_error +
              ")");
}

Expected<std::string> Xvfb::window_title(WindowId window) const {
  auto name = run_tool({"xdotool", "getwindowname", std::to_string(window)});
  if (!name) return name;
  while (!name->empty() && name->back() == '\n') name->pop_back();
  return name;
}

// Each pattern fills the field paired with it, and one missing value fails the whole call.
// Positions may be negative, for a window partly off the screen.
Expected<WindowGeometry> Xvfb::geometry(WindowId window) const {
  auto info = run_tool({"xwininfo", "-id", std::to_string(window)});
  if (!info) return pass_up(info);
  WindowGeometry geometry;
  const std::pair<const char*, int*> fields[] = {{R"(Absolute upper-left X:\s+(-?\d+))", &geometry.x},
                                                 {R"(Absolute upper-left Y:\s+(-?\d+))", &geometry.y},
                                                 {R"(\n\s*Width:\s+(\d+))", &geometry.width},
                                                 {R"(\n\s*Height:\s+(\d+))", &geometry.height}};
  for (const auto& [pattern, value] : fields) {
    std::smatch match;
    if (!std::regex_search(*info, match, std::regex(pattern))) {
      return fail(std::string("xwininfo gave no ") + pattern + ": " + *info);
    }
    *value = std::stoi(match[1].str());
  }
  return geometry;
}

// A hint that xprop does not print is no error: its field keeps the default. "minimum size: 640 by
// 480" sets min_size to 640 and 480.
Expected<SizeHints> Xvfb::size_hints(WindowId window) const {
  auto hints = run_tool({"xprop", "-id", std::to_string(window), "WM_NORMAL_HINTS"});
  if (!hints) return pass_up(hints);
  SizeHints result;
  std::smatch match;
  if (std::regex_search(*hints, match, std::regex(R"(minimum size: (\d+) by (\d+))"))) {
    result.min_size = {std::stoi(match[1].str()), std::stoi(match[2].str())};
  }
  if (std::regex_search(*hints, match, std::regex(R"(maximum size: (\d+) by (\d+))"))) {
    result.max_size = {std::stoi(match[1].str()), std::stoi(match[2].str())};
  }
  return result;
}

// Captures the root window, so coordinates in the picture are screen coordinates. Calls on one
// Xvfb share the file name and must not overlap.
Expected<Screenshot> Xvfb::screenshot() const {
  const auto file = work_dir_.path() / "screen.png";
  auto taken = run_tool({"import", "-silent", "-window", "root", "PNG24:" + file.string()});
  if (!taken) return pass_up(taken);
  const std::string bytes = read_file(file);
  std::error_code ignored;
  // Removed so that a later call cannot read this picture again.
  std::filesystem::remove(file, ignored);
  auto image = gui::decode_png(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  if (!image) return fail("the screenshot does not decode: " + image.error().message);
  return Screenshot{std::move(*image)};
}

// Takes at least one screenshot, even with a timeout of 0. The matching one is returned, so that
// further pixels can be checked in the same picture.
Expected<Screenshot> Xvfb::wait_for_pixel(int x, int y, Rgb colour, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  std::string last = "no screenshot";
  do {
    auto shot = screenshot();
    if (shot) {
      const Rgb seen = shot->pixel(x, y);
      if (seen == colour) return shot;
      last = to_string(seen);
    } else {
      last = shot.error().message;
    }
    std::this_thread::sleep_for(100ms);
  } while (Clock::now() < deadline);
  return fail("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + last + ", not " + to_string(colour));
}

Expected<void> Xvfb::move_pointer(int x, int y) const {
  auto moved = run_tool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
  if (!moved) return pass_up(moved);
  return {};
}

Expected<void> Xvfb::click(int x, int y, int button) const {
  auto clicked = run_tool(
      {"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
  if (!clicked) return pass_up(clicked);
  return {};
}

// Without a window option xdotool types into whichever window has the focus, so the focus is set
// first, in the same run.
Expected<void> Xvfb::press_key(WindowId window, const std::string& keysym) const {
  auto pressed = run_tool({"xdotool", "windowfocus", std::to_string(window), "key", keysym});
  if (!pressed) return pass_up(pressed);
  return {};
}

// Replaces the whole property instead of merging into it. The 8s format stores the value as a
// string of 8-bit characters.
Expected<void> Xvfb::set_resources(const std::string& resources) const {
  auto set = run_tool({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", resources});
  if (!set) return pass_up(set);
  return {};
}

Expected<void> Xvfb::close_window(WindowId window) const { return send_delete_window(display_, window); }

}  // namespace vesprin::test
