// The update flow on a thread of its own, as the launcher's update thread
// runs it, while the calling thread draws frames and takes in its events
// the way the GUI thread does: what the hostile-server table and the
// screen's update tests measure (the events, the time, the longest gap
// between frames, the redraws asked for).
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "updater/release/update_event.hpp"
#include "updater/release/update_flow.hpp"

namespace vesprin::test {

// How much slower a sanitizer build runs the launcher's own code.
#if defined(__SANITIZE_THREAD__)
inline constexpr int SANITIZER_SLOWDOWN = 10;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int SANITIZER_SLOWDOWN = 3;
#else
inline constexpr int SANITIZER_SLOWDOWN = 1;
#endif

struct FlowOutcome {
  std::vector<std::string> events;  // described (support/update_events.hpp)
  std::chrono::milliseconds elapsed{0};
  std::chrono::milliseconds longest_gap{0};
  int frames = 0;
  int redraws = 0;  // the flow's calls of its redraw request
};

// What a frame does besides taking in the events; each may be empty.
struct FrameHooks {
  // Called for each redraw the flow asks for, on the flow's thread.
  std::function<void()> request_redraw;
  // Each event, after its description: a screen's channel takes it here.
  // The description and this are the test's own work, left out of the gaps.
  std::function<void(updater::UpdateEvent&&)> take_in;
  // The frame's drawing, which the gaps include.
  std::function<void()> draw;
};

// Runs the flow with `settings` while drawing a frame every 10 ms, until a
// few frames after it has ended. A flow still running 30 s after `bound` is
// a test failure; `unblock` is then called (stopping the servers ends it).
[[nodiscard]] FlowOutcome run_flow_beside_frames(const updater::UpdateFlowSettings& settings,
                                                 std::chrono::milliseconds bound, const std::function<void()>& unblock,
                                                 const FrameHooks& hooks = {});

}  // namespace vesprin::test
