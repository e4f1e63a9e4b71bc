// One launcher at a time per program file: a second start of the same
// program (the same full path) brings the first one's window to the front
// and ends, so that two launchers never download and start two installers
// at once, and a double click opens one window.
//
// Windows: a named mutex of the session whose name derives from the
// program's path; the second start finds the first one's top-level window
// (by its process, the same program, and its title), restores it when it is
// minimised and brings it to the front, which the process the user has just
// started may do. A name held by something that shows no such window
// within a few seconds does not stop the later start: it runs. POSIX: an abstract Unix socket named after the user and
// the program's path, with no file behind it; the first start listens on
// it, a second one connects and asks for the window, and each side makes
// sure the other is the same user.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

namespace vesprin::platform {

class SingleInstance {
 public:
  // What the system keeps of the claim; shared with the thread that serves
  // it (POSIX).
  struct State;
  explicit SingleInstance(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Whether this process should run: it is the first start and holds the
  // claim for the rest of its life, or (Windows) the claim's name is held by
  // something that showed no launcher window. When it is not, the first
  // start's window has been brought to the front, and this one should end.
  [[nodiscard]] bool first() const;

  // Calls `bring_forward` for every later start that asks for the window,
  // on a thread of the claim's own (POSIX; on Windows the later start
  // brings the window forward itself and this is never called); an empty
  // function stops the calls. Requests that came before are dropped: the
  // window that is still to open comes up in front anyway.
  void on_bring_forward(std::function<void()> bring_forward);

 private:
  std::shared_ptr<State> state_;
};

// Claims the running program for this process, or, when an earlier start of
// the same program holds the claim, asks that one to bring its window,
// titled `window_title`, to the front. Fails (with the system's text) only
// when neither can be done; the launcher then runs without the claim.
[[nodiscard]] Expected<SingleInstance> claim_single_instance(std::string_view window_title);

// The name that the claim for the program file `program` goes by: the same
// for every way the system lets the same file be named (on Windows, letter
// case and short 8.3 names), a new one for another file.
[[nodiscard]] std::string single_instance_name(const std::filesystem::path& program);

// The part of a claim's name that stands for a program's normalised path:
// 16 hexadecimal digits (64 bits of FNV-1a), the same for the same text.
[[nodiscard]] std::string path_digest(std::string_view normalised_path);

}  // namespace vesprin::platform
