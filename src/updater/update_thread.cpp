/*
 * Passes update events to the screen, sending each one before asking for the redraw so that the
 * new frame can show it.
 */
#include "updater/update_thread.hpp"

#include <utility>

namespace vesprin {

void send_update_event(UpdateEventSender& events, const RedrawRequest& request_redraw,
                       UpdateEvent event) {
  events.send(std::move(event));
  if (request_redraw) request_redraw();
}

void run_update_check(UpdateEventSender events, RedrawRequest request_redraw) {
  (void)events;
  (void)request_redraw;
}

}  // namespace vesprin
