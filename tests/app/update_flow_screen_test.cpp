// The update flow as the launcher screen shows it: the real flow on a thread
// of its own, as the update thread runs it, while this thread takes in its
// events as the screen's frames do. The flow's own checks, row by row
// against misbehaving servers, are the updater's
// (tests/updater/hostile_server_test.cpp); here, the screen's side: the
// status line it ends with, and frames that keep coming at a normal rate
// while a hostile server holds the flow or floods it with events.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/screen.hpp"
#include "headless_screen.hpp"
#include "support/flow_beside_frames.hpp"
#include "support/https_server.hpp"
#include "support/installer_bytes.hpp"
#include "support/minisign_key.hpp"
#include "support/scripted_server.hpp"
#include "support/update_events.hpp"
#include "updater/release/download.hpp"
#include "updater/release/update_flow.hpp"

namespace vesprin {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using test::describe;
using test::ScriptedExchange;
using test::ScriptedServer;
using test::TestCertificates;
using test::TestServer;
using End = ScriptedExchange::End;

const std::string kPrefix = "No se pudo comprobar la actualización: ";
const std::string kScreenPrefix = "Sin comprobar actualizaciones: ";
const std::string kManifestPath = "/vesprin-test/launcher/latest.json";

// The status line of a window whose update thread runs for real: events are
// drained while the thread works, each one replacing the text, as every
// frame of the screen does.
TEST(UpdateFlowStatus, LineAsTheScreenShowsIt) {
  ASSERT_EQ(kPrefix.size(), 40u);
  ASSERT_EQ(updater::UPDATE_FAILURE_PREFIX, kPrefix);
  TestServer server;
  test::RefusingPort refusing;
  server.serve("/same.json", 200, R"({"version": "0.1.3"})");
  server.serve("/prefixed.json", 200, R"({"version": "v0.2.0"})");
  std::mutex mutex;
  int unconfirmed_answers = 0;
  server.on("/unconfirmed.json", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    if (unconfirmed_answers++ == 0) {
      res.set_content(R"({"version": "0.2.0"})", "application/json");
    } else {
      res.status = 204;
    }
  });
  const std::string unreachable = refusing.url("/vesprin-test/launcher/latest.json");

  struct Case {
    std::string endpoint;
    std::string status;
  };
  const Case cases[] = {
      {unreachable,
       "Sin comprobar actualizaciones: " + kPrefix + "error sending request for url (" + unreachable + ")"},
      {server.url("/same.json"), "Todo al día."},
      {server.url("/unconfirmed.json"), "Todo al día."},
      {server.url("/prefixed.json"),
       "Sin comprobar actualizaciones: " + kPrefix + "unexpected character 'v' while parsing major version number"},
  };
  for (const Case& c : cases) {
    updater::UpdateFlowSettings settings = updater::default_update_flow_settings();
    settings.endpoint = c.endpoint;
    settings.quick_check_http.extra_ca_file = server.ca_file();
    settings.check.http.extra_ca_file = server.ca_file();

    auto [sender, receiver] = updater::make_channel<updater::UpdateEvent>();
    std::atomic<int> redraws = 0;
    std::atomic<bool> ended = false;
    std::thread thread([&, events = std::move(sender)]() mutable {
      updater::run_update_flow(
          events, [&] { ++redraws; }, settings);
      ended = true;
    });
    std::string status = "Comprobando actualizaciones…";
    std::vector<std::string> seen;
    auto frame = [&] {
      while (auto event = receiver.try_receive()) {
        status = app::status_text(std::move(*event));
        seen.push_back(status);
      }
    };
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      frame();
      std::this_thread::sleep_for(5ms);
    }
    thread.join();
    frame();
    EXPECT_EQ(status, c.status) << c.endpoint;
    EXPECT_EQ(seen, (std::vector<std::string>{"Comprobando actualizaciones…", c.status})) << c.endpoint;
    EXPECT_EQ(redraws, 2) << c.endpoint;
  }
}

constexpr int kSlowdown = test::SANITIZER_SLOWDOWN;
// The quick check's head limit, scaled down from 8 seconds; what a loaded
// two-core machine, or a sanitizer build, may add to it.
constexpr milliseconds kQuickLimit = 2s * (kSlowdown > 1 ? 2 : 1);
constexpr milliseconds kSlack = 8s * kSlowdown;
// Shorter than the limit: the GUI thread never waits on the network.
constexpr milliseconds kLongestFrameGap = 1s * kSlowdown;

// A 200 response's head with these header lines.
std::string ok_head(const std::string& fields) { return "HTTP/1.1 200 OK\r\n" + fields + "\r\n"; }

class UpdateFlowOnScreen : public test::HeadlessScreen {
 protected:
  // The flow beside the screen's frames: its events pass through a tap, to
  // be read, on their way to the screen's channel, and each frame draws the
  // screen.
  test::FlowOutcome run_flow(const updater::UpdateFlowSettings& settings, milliseconds bound,
                             const std::function<void()>& unblock) {
    auto [screen_sender, screen_receiver] = updater::make_channel<updater::UpdateEvent>();
    app.update_events = std::move(screen_receiver);
    app.status = "Comprobando actualizaciones…";
    const int redraws_before = context().redraw_requests;
    test::FrameHooks hooks;
    hooks.request_redraw = [this] { context().request_redraw(); };
    hooks.take_in = [&screen_sender](updater::UpdateEvent&& event) { screen_sender.send(std::move(event)); };
    hooks.draw = [this] { frame(); };
    test::FlowOutcome outcome = test::run_flow_beside_frames(settings, bound, unblock, hooks);
    outcome.redraws = context().redraw_requests - redraws_before;
    return outcome;
  }

  static updater::UpdateFlowSettings settings_for(const std::string& endpoint) {
    updater::UpdateFlowSettings settings = updater::default_update_flow_settings();
    settings.endpoint = endpoint;
    const std::string ca = TestCertificates::generated().ca_cert.string();
    settings.quick_check_http.extra_ca_file = ca;
    settings.check.http.extra_ca_file = ca;
    settings.download_http = [ca](const updater::PendingUpdate& pending) {
      updater::HttpOptions http = updater::default_download_http_options(pending);
      http.extra_ca_file = ca;
      return http;
    };
    return settings;
  }
};

// A server whose response head never ends, one header line every 100 ms:
// the quick check waits its (scaled) limit out while the screen keeps
// drawing, and the status line then says why the check failed.
TEST_F(UpdateFlowOnScreen, FramesKeepComingWhileAServerHoldsTheCheck) {
  ScriptedServer hostile(ScriptedServer::Scheme::Https, [](ScriptedExchange& x) {
    if (!x.send("HTTP/1.1 200 OK\r\n")) return End::Abort;
    for (int i = 0; x.sleep_for(100ms); ++i) {
      if (!x.send("X-Wait-" + std::to_string(i) + ": still thinking\r\n")) break;
    }
    return End::Abort;
  });
  updater::UpdateFlowSettings settings = settings_for(hostile.url(kManifestPath));
  settings.quick_check_http.head_timeout = kQuickLimit;
  settings.quick_check_http.body_timeout = kQuickLimit;

  const test::FlowOutcome outcome = run_flow(settings, kQuickLimit + kSlack, [&] { hostile.stop(); });

  const std::string failure = kPrefix + "error sending request for url (" + hostile.url(kManifestPath) + ")";
  EXPECT_EQ(outcome.events, (std::vector<std::string>{"Checking", "Failed " + failure}));
  EXPECT_EQ(outcome.redraws, static_cast<int>(outcome.events.size()));
  EXPECT_EQ(app.status, kScreenPrefix + failure);
  EXPECT_GE(outcome.elapsed, kQuickLimit);
  EXPECT_LE(outcome.elapsed, kQuickLimit + kSlack);
  EXPECT_LT(outcome.longest_gap, kLongestFrameGap) << outcome.frames << " frames";
}

// The installer sent in one-byte TLS records: a flood of progress events,
// taken in by the frames as they come, down to the verified installer's
// hand-over (a stand-in that fails).
TEST_F(UpdateFlowOnScreen, FramesTakeInAFloodOfEvents) {
  const test::MinisignKey key;
  const std::string installer = test::as_windows_program(TestServer::pattern(100000));
  const std::string signature = key.sign_release(installer);
  ScriptedServer hostile(ScriptedServer::Scheme::Https, [installer](ScriptedExchange& x) {
    if (!x.send(ok_head("Content-Length: " + std::to_string(installer.size()) + "\r\n"))) return End::Abort;
    const std::size_t split = std::min<std::size_t>(installer.size(), 20000);
    for (std::size_t i = 0; i < split; ++i) {
      if (!x.send(std::string_view(installer).substr(i, 1))) return End::Abort;
    }
    x.send(std::string_view(installer).substr(split));
    return End::Close;
  });
  TestServer endpoint;
  endpoint.serve(kManifestPath, 200,
                 R"({"version": "0.2.0", "notes": "fixes", "platforms": {"windows-x86_64": {"url": ")" +
                     hostile.url("/setup.exe") + R"(", "signature": ")" + signature + R"(", "format": "nsis"}}})");
  updater::UpdateFlowSettings settings = settings_for(endpoint.url(kManifestPath));
  settings.public_key = key.public_key();
  std::atomic<int> installs = 0;
  settings.install = [&installs](const updater::PendingUpdate&, std::span<const std::uint8_t>) {
    ++installs;
    return Error{"stand-in installer"};
  };

  const test::FlowOutcome outcome = run_flow(settings, kSlack, [&] { hostile.stop(); });

  ASSERT_GE(outcome.events.size(), 4u);
  EXPECT_EQ(outcome.events.front(), "Checking");
  EXPECT_EQ(outcome.events[1], "Downloading 0.2.0");
  EXPECT_EQ(outcome.events[outcome.events.size() - 2], "Installing");
  EXPECT_EQ(outcome.events.back(), "Failed " + kPrefix + "stand-in installer");
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(outcome.redraws, static_cast<int>(outcome.events.size()));
  EXPECT_EQ(app.status, kScreenPrefix + kPrefix + "stand-in installer");
  EXPECT_LE(outcome.elapsed, kSlack);
  EXPECT_LT(outcome.longest_gap, kLongestFrameGap) << outcome.frames << " frames";
}

}  // namespace
}  // namespace vesprin
