#include "support/flow_beside_frames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "support/update_events.hpp"
#include "updater/release/channel.hpp"

namespace vesprin::test {

FlowOutcome run_flow_beside_frames(const updater::UpdateFlowSettings& settings, std::chrono::milliseconds bound,
                                   const std::function<void()>& unblock, const FrameHooks& hooks) {
  using namespace std::chrono_literals;
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  auto [flow_sender, receiver] = updater::make_channel<updater::UpdateEvent>();
  std::atomic<int> redraws = 0;

  FlowOutcome outcome;
  std::atomic<bool> done = false;
  const auto start = Clock::now();
  std::thread flow([&, sender = std::move(flow_sender)]() mutable {
    updater::run_update_flow(
        sender,
        [&] {
          ++redraws;
          if (hooks.request_redraw) hooks.request_redraw();
        },
        settings);
    outcome.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    done = true;
  });

  const auto deadline = start + bound + 30s;
  bool unblocked = false;
  // Frames drawn after the flow has ended, with its last event taken in.
  int frames_after = 0;
  auto previous = Clock::now();
  for (;;) {
    const bool finished = done;  // read first: every event of a finished flow is queued
    while (auto event = receiver.try_receive()) {
      // The descriptions (of texts up to 100 MB) are the test's own work,
      // not the GUI thread's: their time is left out of the gaps.
      const auto own_work_start = Clock::now();
      outcome.events.push_back(describe(*event));
      if (hooks.take_in) hooks.take_in(std::move(*event));
      previous += Clock::now() - own_work_start;
    }
    if (hooks.draw) hooks.draw();
    ++outcome.frames;
    const auto now = Clock::now();
    outcome.longest_gap = std::max(outcome.longest_gap, std::chrono::duration_cast<milliseconds>(now - previous));
    previous = now;
    if (finished && ++frames_after > 3) break;
    if (now > deadline && !unblocked) {
      ADD_FAILURE() << "the flow has not ended within its bound and 30 s more";
      unblock();
      unblocked = true;
    }
    std::this_thread::sleep_for(10ms);
  }
  flow.join();
  outcome.redraws = redraws;
  return outcome;
}

}  // namespace vesprin::test
