// The update thread: one run of the update flow per launcher start, reported
// to the screen as UpdateEvent values.
#pragma once
#include <functional>

#include "updater/update_event.hpp"

namespace vesprin {

// Asks the GUI for a new frame; safe to call from any thread.
using RedrawRequest = std::function<void()>;

// Sends `event`, then requests a redraw (in every case, also when the
// receiving end is gone and the event is dropped).
void send_update_event(UpdateEventSender& events, const RedrawRequest& request_redraw,
                       UpdateEvent event);

// The body of the update thread.
void run_update_check(UpdateEventSender events, RedrawRequest request_redraw);

}  // namespace vesprin
