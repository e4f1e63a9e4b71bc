#include "updater/release/update_flow.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "support/https_server.hpp"
#include "support/installer_bytes.hpp"
#include "support/minisign_key.hpp"
#include "support/temp_dir.hpp"
#include "support/update_events.hpp"
#include "updater/release/download.hpp"

namespace vesprin::updater {
namespace {

using namespace std::chrono_literals;
using test::describe;
using test::MinisignKey;
using test::TestServer;

// The flow puts this text in front of every failure these tests provoke, whichever step it comes
// from, so the rows hold just the part behind it.
const std::string kPrefix = "No se pudo comprobar la actualización: ";

// One run of the flow against `server`, with the endpoint at /latest.json.
struct FlowRun {
  std::vector<std::string> events;
  // Has to equal the number of events, or the window would miss a change or be redrawn without
  // one.
  int redraws = 0;
  int installs = 0;
  std::string installed;  // the bytes handed to the install step
  UpdateConfig config;    // the configuration handed to the install step
};

// The install step after the stand-in has recorded what it was handed:
// by default a failure to start the installer.
using InstallOutcome = std::function<Error(const PendingUpdate&)>;

Error installer_fails_to_start(const PendingUpdate& update) {
  return Error{"installer failed to start: stand-in for " + std::string(installer_kind_name(update.installer_kind))};
}

FlowRun run_flow(const TestServer& server, const std::string& public_key, std::string endpoint = {},
                 const InstallOutcome& outcome = installer_fails_to_start) {
  UpdateFlowSettings settings = default_update_flow_settings();
  settings.endpoint = endpoint.empty() ? server.url("/latest.json") : endpoint;
  settings.public_key = public_key;
  settings.quick_check_http.extra_ca_file = server.ca_file();
  settings.check.http.extra_ca_file = server.ca_file();
  FlowRun run;
  settings.download_http = [&](const PendingUpdate& pending) {
    HttpOptions options = default_download_http_options(pending);
    options.extra_ca_file = server.ca_file();
    options.stall_timeout = 2s;
    return options;
  };
  settings.install = [&](const PendingUpdate& update, std::span<const std::uint8_t> installer) {
    ++run.installs;
    run.installed.assign(installer.begin(), installer.end());
    run.config = update.config;
    return outcome(update);
  };

  auto [sender, receiver] = make_channel<UpdateEvent>();
  std::atomic<int> redraws = 0;
  run_update_flow(
      sender, [&] { ++redraws; }, settings);
  while (auto event = receiver.try_receive()) run.events.push_back(describe(*event));
  run.redraws = redraws;
  return run;
}

// The values are pasted into the JSON without escaping, so none of them may contain a quote or a
// backslash.
std::string release(const std::string& version, const std::string& url, const std::string& signature,
                    const std::string& format = "nsis") {
  return R"({"version": ")" + version + R"(", "platforms": {"windows-x86_64": {"url": ")" + url +
         R"(", "signature": ")" + signature + R"(", "format": ")" + format + R"("}}})";
}

TEST(UpdateFlow, EventSequencesOfTheChecks) {
  TestServer server;
  struct Case {
    std::string name;
    std::string manifest;
    std::vector<std::string> events;
    std::size_t requests = 2;  // the quick check, then the facility's
  };
  const Case cases[] = {
      {"same version", R"({"version": "0.1.3"})", {"Checking", "UpToDate"}, 1},
      {"pre-release", R"({"version": "0.1.3-rc.1"})", {"Checking", "UpToDate"}, 1},
      {"older", R"({"version": "0.1.2"})", {"Checking", "UpToDate"}, 1},
      {"v prefix",
       R"({"version": "v0.2.0"})",
       {"Checking", "Failed " + kPrefix + "unexpected character 'v' while parsing major version number"},
       1},
      {"no windows entry",
       R"({"version": "0.2.0", "platforms": {"windows-aarch64": {"url": "https://dl.invalid/a.exe", "signature": "c2ln", "format": "nsis"}}})",
       {"Checking", "Failed " + kPrefix +
                        "the platform `windows-x86_64` was not found on the response `platforms` "
                        "object"}},
      {"version only",
       R"({"version": "0.2.0"})",
       {"Checking", "Failed " + kPrefix + "the `url` field was not set on the updater response"}},
      // A staged release this machine is not offered (here: no machine)
      // ends as if nothing newer were published; one the launcher cannot
      // read fails instead of releasing.
      {"halted staged release",
       R"({"version": "0.2.0", "rollout": {"percent": 0}, "platforms": {"windows-x86_64": {"url": "https://dl.invalid/a.exe", "signature": "c2ln", "format": "nsis"}}})",
       {"Checking", "UpToDate"}},
      {"staged release not started yet",
       R"({"version": "0.2.0", "rollout": {"percent": 100, "start": "9999-01-01T00:00:00Z"}, "platforms": {"windows-x86_64": {"url": "https://dl.invalid/a.exe", "signature": "c2ln", "format": "nsis"}}})",
       {"Checking", "UpToDate"}},
      {"rollout of another form",
       R"({"version": "0.2.0", "rollout": {"percent": "50"}, "platforms": {"windows-x86_64": {"url": "https://dl.invalid/a.exe", "signature": "c2ln", "format": "nsis"}}})",
       {"Checking",
        "Failed " + kPrefix + "invalid value for `rollout.percent`: string \"50\", expected an integer from 0 to 100"}},
  };
  for (const Case& c : cases) {
    server.serve("/latest.json", 200, c.manifest);
    const std::size_t before = server.request_count("/latest.json");
    const FlowRun run = run_flow(server, "");
    EXPECT_EQ(run.events, c.events) << c.name;
    EXPECT_EQ(run.redraws, static_cast<int>(run.events.size())) << c.name;
    EXPECT_EQ(server.request_count("/latest.json") - before, c.requests) << c.name;
  }
}

// The server takes no part in the exchange and only lends run_flow its CA file. A refused
// connection must still produce Checking first, then a failure that names the endpoint.
TEST(UpdateFlow, UnreachableEndpoint) {
  TestServer server;
  test::RefusingPort refusing;
  const std::string endpoint = refusing.url("/vesprin-test/launcher/latest.json");
  const FlowRun run = run_flow(server, "", endpoint);
  EXPECT_EQ(run.events, (std::vector<std::string>{
                            "Checking", "Failed " + kPrefix + "error sending request for url (" + endpoint + ")"}));
  EXPECT_EQ(run.redraws, 2);
}

// The two checks can see different answers if the release is withdrawn between them. The facility
// then has the last word, and the flow ends quietly instead of failing.
TEST(UpdateFlow, FacilityNotConfirmingIsUpToDate) {
  TestServer server;
  int answered = 0;
  std::mutex mutex;
  server.on("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    // The server runs its handlers on threads of its own, so the counter needs the lock.
    std::lock_guard lock(mutex);
    // The old value is compared: the first request sees 0 and gets the manifest, and later ones
    // get the 204.
    if (answered++ == 0) {
      res.set_content(R"({"version": "0.2.0"})", "application/json");
    } else {
      res.status = 204;
    }
  });
  const FlowRun run = run_flow(server, "");
  EXPECT_EQ(run.events, (std::vector<std::string>{"Checking", "UpToDate"}));
  EXPECT_EQ(server.request_count("/latest.json"), 2u);
}

// Every row offers version 0.2.0 and differs in the address or the signature. A bad signature must
// stop the flow after the download and before the install step.
TEST(UpdateFlow, DownloadVerifyInstall) {
  TestServer server;
  const MinisignKey key;
  // A second key pair whose signatures are well formed but don't match the public key given to the
  // flow.
  const MinisignKey other_key;
  const std::string installer = test::as_windows_program(TestServer::pattern(1000));
  server.serve("/setup.exe", 200, installer, "application/octet-stream");
  server.serve("/missing.exe", 404, "", "text/plain");
  // The first two bytes arrive, then the server pauses for 10 s, longer than the stall limit set
  // in run_flow.
  server.serve_stalling("/stalling.exe", "MZ", 10s, "rest");

  struct Case {
    std::string name;
    std::string path;
    std::string signature;
    std::string last;  // the Failed event at the end
    // Tells apart rows that all end in Failed: true means that verification passed and the install
    // step was called.
    bool reaches_install;
  };
  // A valid signature alone is not enough. Its signed comment must also name the version and the
  // format offered by the manifest, so an installer genuinely signed for 0.1.2 can't be passed off
  // as 0.2.0. In the Base64 row the first character is replaced by "*", whose character code is
  // the 42 in the message. The "altered installer" row signs one byte more than the server sends,
  // which has the same effect as changing the download.
  const Case cases[] = {
      {"installed", "/setup.exe", key.sign_release(installer),
       "Failed " + kPrefix + "installer failed to start: stand-in for nsis", true},
      {"installed, legacy signature", "/setup.exe",
       key.sign_release(installer, {"0.2.0", "nsis"}, MinisignKey::Mode::Legacy),
       "Failed " + kPrefix + "installer failed to start: stand-in for nsis", true},
      {"signed by plain minisign", "/setup.exe", key.sign(installer),
       "Failed " + kPrefix +
           "the installer's signature names no release version and format; sign it with the release tool",
       false},
      {"signed for an older release", "/setup.exe",
       key.sign(installer, MinisignKey::Mode::Prehashed, "timestamp:1\tfile:setup.exe\tversion:0.1.2\tformat:nsis"),
       "Failed " + kPrefix + "the installer is signed for version 0.1.2, not 0.2.0", false},
      {"signed as another format", "/setup.exe",
       key.sign(installer, MinisignKey::Mode::Prehashed, "timestamp:1\tfile:setup.msi\tversion:0.2.0\tformat:wix"),
       "Failed " + kPrefix + "the installer is signed for format wix, not nsis", false},
      // Read before the download starts, reported after it, as ever.
      {"signature not Base64", "/setup.exe", "*" + key.sign_release(installer).substr(1),
       "Failed " + kPrefix + "Invalid symbol 42, offset 0.", false},
      {"wrong key", "/setup.exe", other_key.sign_release(installer),
       "Failed " + kPrefix + "The signature was created with a different key than the one provided", false},
      {"altered installer", "/setup.exe", key.sign_release(installer + "!"),
       "Failed " + kPrefix + "The signature verification failed", false},
      {"status 404", "/missing.exe", key.sign_release(installer),
       "Failed " + kPrefix + "`Download request failed with status: 404 Not Found`", false},
      {"stalled body", "/stalling.exe", key.sign_release(installer),
       "Failed " + kPrefix + "request or response body error for url (" + server.url("/stalling.exe") + ")", false},
  };
  for (const Case& c : cases) {
    server.serve("/latest.json", 200, release("0.2.0", server.url(c.path), c.signature));
    const FlowRun run = run_flow(server, key.public_key());
    // Three events are the least that leave a valid, possibly empty, range between the first two
    // and the last. Without this the iterators below could cross.
    ASSERT_GE(run.events.size(), 3u) << c.name;
    EXPECT_EQ(run.events[0], "Checking") << c.name;
    EXPECT_EQ(run.events[1], "Downloading 0.2.0") << c.name;
    EXPECT_EQ(run.events.back(), c.last) << c.name;
    EXPECT_EQ(run.redraws, static_cast<int>(run.events.size())) << c.name;
    EXPECT_EQ(run.installs, c.reaches_install ? 1 : 0) << c.name;

    // Between Downloading and Failed: Progress events, then Installing once
    // when the whole body has arrived.
    const std::vector<std::string> middle(run.events.begin() + 2, run.events.end() - 1);
    // Of the three paths, this is the one that delivers its whole body. It decides which events to
    // expect, independently of whether the signature is good.
    const bool complete = c.path == "/setup.exe";
    if (complete) {
      // Two Progress events and Installing are the minimum here; the indexes below reach back
      // three places.
      ASSERT_GE(middle.size(), 3u) << c.name;
      // Installing is sent even when the signature turns out to be bad, so it announces the end of
      // the download and not a passed verification.
      EXPECT_EQ(middle.back(), "Installing") << c.name;
      // The last read returns no bytes: the last two Progress events agree.
      EXPECT_EQ(middle[middle.size() - 2], "Progress 1000/1000") << c.name;
      EXPECT_EQ(middle[middle.size() - 3], "Progress 1000/1000") << c.name;
      // Stops one short of the end, because the last entry is Installing.
      for (std::size_t i = 0; i + 1 < middle.size(); ++i) {
        EXPECT_TRUE(middle[i].starts_with("Progress ") && middle[i].ends_with("/1000")) << c.name << ": " << middle[i];
      }
    } else {
      // A download that broke off may have reported progress or none at all, but Installing must
      // not appear.
      for (const auto& event : middle) {
        EXPECT_TRUE(event.starts_with("Progress ")) << c.name << ": " << event;
      }
    }
    if (c.reaches_install) {
      // Compares the full contents, since a matching length would not show bytes that were mixed
      // up on the way.
      EXPECT_EQ(run.installed, installer) << c.name;
      // The install step must see the settings of this run, carried along inside the pending
      // update from the check.
      EXPECT_EQ(run.config.manifest_urls, std::vector<std::string>{server.url("/latest.json")});
      EXPECT_EQ(run.config.public_key, key.public_key());
      EXPECT_EQ(run.config.install_style, InstallStyle::Passive);
      EXPECT_TRUE(run.config.extra_installer_arguments.empty());
    }
  }
}

TEST(UpdateFlow, AnExceptionEndsTheFlowLikeAFailure) {
  TestServer server;
  const MinisignKey key;
  const std::string installer = TestServer::pattern(100);
  server.serve("/setup.exe", 200, installer, "application/octet-stream");
  server.serve("/latest.json", 200, release("0.2.0", server.url("/setup.exe"), key.sign_release(installer)));
  // An install step that runs out of memory.
  const FlowRun run =
      run_flow(server, key.public_key(), {}, [](const PendingUpdate&) -> Error { throw std::bad_alloc(); });
  ASSERT_GE(run.events.size(), 4u);
  EXPECT_EQ(run.events[run.events.size() - 2], "Installing");
  EXPECT_EQ(run.events.back(), "Failed " + kPrefix + "std::bad_alloc");
  EXPECT_EQ(run.redraws, static_cast<int>(run.events.size()));
  EXPECT_EQ(run.installs, 1);
}

// Environment variables set for the life of the object, then put back.
class ScopedEnvironment {
 public:
  // The old value is read before the new one is set, otherwise the destructor would restore the
  // test's own value. The change applies to the whole process, not just to the current thread.
  explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      // Copied into a string at once, because the pointer from getenv may no longer be valid after
      // the variable is changed. A variable that was unset is remembered as nullopt, which differs
      // from one set to an empty text.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      set(name, value);
    }
  }
  // Also runs when a fatal assertion leaves the test early, so later tests find the old
  // environment.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) set(name, value);
  }
  // A copy would put the old values back a second time, possibly over a change made in between.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // nullopt removes the variable. Removing one that does not exist is no error, so restoring needs
  // no special case.
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// Neither minisign signature covers the algorithm id: the 64-byte hash of a
// signed installer, served as the installer with its signature's id changed
// from "ED" to "Ed", verifies. The real install step refuses those bytes
// before it writes anything. (No PowerShell is reachable here: were the
// bytes written, the step would fail to start it instead of ending the
// test's process.)
TEST(UpdateFlow, HashServedAsTheInstallerIsNeitherWrittenNorStarted) {
  TestServer server;
  const MinisignKey key;
  const std::string installer = test::as_windows_program(TestServer::pattern(100000));
  const std::string hash = test::blake2b_512(installer);
  server.serve("/setup.exe", 200, hash, "application/octet-stream");
  server.serve(
      "/latest.json", 200,
      release("0.2.0", server.url("/setup.exe"), test::with_signature_algorithm(key.sign_release(installer), "Ed")));

  const test::TempDir tmp("vesprin-flow-tmp-");
  const test::TempDir empty_path("vesprin-flow-path-");
  const ScopedEnvironment environment(
      {{"TMPDIR", tmp.path().string()}, {"PATH", empty_path.path().string()}, {"SYSTEMROOT", std::nullopt}});
  UpdateFlowSettings settings = default_update_flow_settings();
  settings.endpoint = server.url("/latest.json");
  settings.public_key = key.public_key();
  settings.quick_check_http.extra_ca_file = server.ca_file();
  settings.check.http.extra_ca_file = server.ca_file();
  settings.download_http = [&](const PendingUpdate& pending) {
    HttpOptions options = default_download_http_options(pending);
    options.extra_ca_file = server.ca_file();
    return options;
  };
  ASSERT_TRUE(settings.install);  // install_update itself

  auto [sender, receiver] = make_channel<UpdateEvent>();
  run_update_flow(sender, {}, settings);
  std::vector<std::string> events;
  while (auto event = receiver.try_receive()) events.push_back(describe(*event));
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[1], "Downloading 0.2.0");
  EXPECT_EQ(events[events.size() - 3], "Progress 64/64");
  EXPECT_EQ(events[events.size() - 2], "Installing");
  EXPECT_EQ(events.back(), "Failed " + kPrefix + "the installer is not a Windows program");
  EXPECT_EQ(server.request_count("/setup.exe"), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "the bytes were written";
}

// The window may close while the flow is still running. Sending must then drop the event without
// throwing, and the redraw is still requested once.
TEST(UpdateFlow, SendsIntoAClosedChannelSilently) {
  auto [sender, receiver] = make_channel<UpdateEvent>();
  { auto dropped = std::move(receiver); }
  int redraws = 0;
  send_update_event(
      sender, [&] { ++redraws; }, update_event::Checking{});
  EXPECT_EQ(redraws, 1);
}

}  // namespace
}  // namespace vesprin::updater
