// The update flow: one run per launcher start, on a thread the caller
// starts for it, reported to the screen as UpdateEvent values: the check for
// a newer release, its download and verification, and the installer's
// start.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "updater/http/client.hpp"
#include "updater/release/pending_update.hpp"
#include "updater/release/update_check.hpp"
#include "updater/release/update_event.hpp"

namespace vesprin::updater {

// Asks the GUI for a new frame; safe to call from any thread.
using RedrawRequest = std::function<void()>;

// The text in front of every failure the flow reports.
inline constexpr std::string_view UPDATE_FAILURE_PREFIX = "No se pudo comprobar la actualización: ";

// Sends `event`, then requests a redraw (in every case, also when the
// receiving end is gone and the event is dropped).
void send_update_event(UpdateEventSender& events, const RedrawRequest& request_redraw, UpdateEvent event);

// One run of the update flow with default_update_flow_settings(): the
// check, and for a newer release the download and the installation.
void run_update(UpdateEventSender events, RedrawRequest request_redraw);

// Everything the update flow talks to. The shipped program uses the
// build-time values; tests point it at their own servers.
struct UpdateFlowSettings {
  std::string endpoint;         // address of the release manifest
  std::string public_key;       // the update keys (updater/signing/update_keys.hpp)
  std::string current_version;  // the running launcher's version
  HttpOptions quick_check_http;
  UpdateCheckSettings check;
  std::function<HttpOptions(const PendingUpdate&)> download_http;
  // Writes and starts the installer; returns only on failure.
  std::function<Error(const PendingUpdate&, std::span<const std::uint8_t>)> install;
};

// The settings of the launcher's build, the one place where the update
// reads them: UPDATE_ENDPOINT, UPDATE_PUBLIC_KEY, CURRENT_VERSION, the
// requests' own limits with MAX_MANIFEST_BYTES and MAX_INSTALLER_BYTES and
// the trusted EXTRA_CA_FILE, and install_update.
[[nodiscard]] UpdateFlowSettings default_update_flow_settings();

// The download's options in the launcher: download_http_options with
// bodies up to MAX_INSTALLER_BYTES and the build's EXTRA_CA_FILE trusted.
[[nodiscard]] HttpOptions default_download_http_options(const PendingUpdate& pending);

// One run of the update flow: Checking, then UpToDate, or Downloading,
// Progress per received chunk (and one at the end of the body),
// Installing, and the installer's start; any failure ends it with one
// Failed event carrying UPDATE_FAILURE_PREFIX and the error's text; a
// std::exception (running out of memory) ends it the same way, with its
// what() text, instead of leaving the flow.
void run_update_flow(UpdateEventSender& events, const RedrawRequest& request_redraw,
                     const UpdateFlowSettings& settings);

}  // namespace vesprin::updater
