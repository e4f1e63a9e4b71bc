#include "updater/release/update_flow.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "build_config.hpp"
#include "updater/http/client.hpp"
#include "updater/http/url.hpp"
#include "updater/release/download.hpp"
#include "updater/release/install.hpp"
#include "updater/release/semver.hpp"
#include "updater/signing/background_verification.hpp"
#include "updater/signing/verify.hpp"

namespace vesprin::updater {

void send_update_event(UpdateEventSender& events, const RedrawRequest& request_redraw, UpdateEvent event) {
  events.send(std::move(event));
  if (request_redraw) request_redraw();
}

namespace {

// The build's limit of a body and the CA it trusts, added to a request's
// own limits.
HttpOptions with_build_settings(HttpOptions options, std::uint64_t max_body_bytes) {
  options.max_body_bytes = max_body_bytes;
  options.extra_ca_file = std::string(EXTRA_CA_FILE);
  return options;
}

}  // namespace

HttpOptions default_download_http_options(const PendingUpdate& pending) {
  return with_build_settings(download_http_options(pending), MAX_INSTALLER_BYTES);
}

UpdateFlowSettings default_update_flow_settings() {
  UpdateFlowSettings settings;
  settings.endpoint = std::string(UPDATE_ENDPOINT);
  settings.public_key = std::string(UPDATE_PUBLIC_KEY);
  settings.current_version = std::string(CURRENT_VERSION);
  settings.quick_check_http = with_build_settings(latest_version_http_options(), MAX_MANIFEST_BYTES);
  settings.check.http = with_build_settings(UpdateCheckSettings::default_http(), MAX_MANIFEST_BYTES);
  settings.download_http = default_download_http_options;
  settings.install = [](const PendingUpdate& pending, std::span<const std::uint8_t> installer) {
    return install_update(pending, installer);
  };
  return settings;
}

namespace {

// The installer of `update`, downloaded (one Progress per chunk, Installing
// at the end of the body) and verified.
Expected<platform::GrowingBuffer> download_verified(const PendingUpdate& update, const UpdateFlowSettings& settings,
                                                    UpdateEventSender& events, const RedrawRequest& request_redraw) {
  auto send = [&](UpdateEvent event) { send_update_event(events, request_redraw, std::move(event)); };
  const HttpOptions http =
      settings.download_http ? settings.download_http(update) : default_download_http_options(update);
  auto installer = reserve_installer_buffer(http);
  if (!installer) return installer;
  // The signature is read now, so that a prehashed one's hash is taken as
  // the bytes arrive, on a thread of its own; what is wrong with it is
  // reported after Installing, by finish(). Made after the buffer, which it
  // reads, so that its thread has ended before the buffer goes.
  BackgroundVerification verification(update.signature, update.config.public_key);
  // The progress callback runs on this thread, while download_update runs.
  std::uint64_t downloaded = 0;
  auto received = download_update(
      update, *installer,
      [&send, &verification, &downloaded](std::span<const std::uint8_t> chunk, std::optional<std::uint64_t> total) {
        verification.add(chunk);
        downloaded += chunk.size();
        send(update_event::Progress{downloaded, total});
      },
      [&send] { send(update_event::Installing{}); }, http);
  if (!received) return pass_up(received);
  if (auto verified = verification.finish(installer->bytes(),
                                          {update.version, std::string(installer_kind_name(update.installer_kind))});
      !verified) {
    return pass_up(verified);
  }
  return installer;
}

void run_flow_steps(UpdateEventSender& events, const RedrawRequest& request_redraw,
                    const UpdateFlowSettings& settings) {
  auto send = [&](UpdateEvent event) { send_update_event(events, request_redraw, std::move(event)); };
  auto failed = [&](const Error& error) {
    send(update_event::Failed{std::string(UPDATE_FAILURE_PREFIX) + error.message});
  };

  send(update_event::Checking{});

  auto endpoint = parse_url(settings.endpoint);
  if (!endpoint) return failed(endpoint.error());
  UpdateConfig config;
  config.manifest_urls = {*endpoint};
  config.public_key = settings.public_key;
  config.install_style = InstallStyle::Passive;

  auto current = parse_semver(settings.current_version);
  if (!current) return failed(current.error());

  // One libcurl set-up for all the flow's requests (on Windows it loads
  // Schannel's DLLs), undone when the flow ends. Without it each client
  // would make and undo its own; a failure here shows in the first client.
  [[maybe_unused]] const auto http_set_up = HttpSetUpHold::take();

  // The first of two requests for the manifest: the quick check reads its
  // version alone, strictly, under short limits, and most starts end here
  // with nothing newer.
  auto published = fetch_latest_version(*endpoint, settings.quick_check_http);
  if (!published) return failed(published.error());
  if (!is_newer(*published, *current)) return send(update_event::UpToDate{});

  // The second request, only for a newer version: the release's own
  // reading of the manifest, which the quick check does not keep, gives the
  // installer's address, signature and format for this platform, and
  // confirms the release (the manifest may have changed in between; a 204
  // or an older version there means there is nothing to install).
  auto pending = check_for_update(*current, config, settings.check);
  if (!pending) return failed(pending.error());
  if (!*pending) return send(update_event::UpToDate{});
  const PendingUpdate& update = **pending;

  send(update_event::Downloading{update.version});

  auto installer = download_verified(update, settings, events, request_redraw);
  if (!installer) return failed(installer.error());
  const std::span<const std::uint8_t> bytes = installer->bytes();
  failed(settings.install ? settings.install(update, bytes) : install_update(update, bytes));
}

}  // namespace

void run_update_flow(UpdateEventSender& events, const RedrawRequest& request_redraw,
                     const UpdateFlowSettings& settings) {
  // An exception leaving the flow would end the whole launcher (it runs on
  // a thread of its own, where nothing catches it). The one
  // the flow can meet is running out of memory while a manifest is held
  // (the installer's buffer reports that as a failure of its own): it ends
  // the flow like any other failure.
  try {
    run_flow_steps(events, request_redraw, settings);
  } catch (const std::exception& error) {
    try {
      send_update_event(events, request_redraw,
                        update_event::Failed{std::string(UPDATE_FAILURE_PREFIX) + error.what()});
    } catch (...) {
      // Not even the report fits: the status line keeps its last text.
    }
  }
}

void run_update(UpdateEventSender events, RedrawRequest request_redraw) {
  const UpdateFlowSettings settings = default_update_flow_settings();
  run_update_flow(events, request_redraw, settings);
}

}  // namespace vesprin::updater
