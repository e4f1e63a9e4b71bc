// The update flow against servers on 127.0.0.1 that misbehave on purpose:
// certificates that must be refused, heads and bodies that never end or end
// too soon, lengths that lie, bodies beyond their bound, bodies that would
// hold memory or the update for as long as they like, redirects that must
// not be followed, and manifests built to exhaust the reader.
//
// Each row runs the real flow on a thread of its own while this thread
// keeps taking in its events once a frame, as the GUI thread does, and
// checks: the events and the exact Failed text, that the intake kept its
// pace (taking in events never waits on the network), that the flow ended
// within the time limit that applies (scaled down where a row waits one
// out), that the process's peak memory stayed within what a row allows,
// and that nothing reached the temporary folder. The screen's side, the
// status line it shows and its frames while a hostile server holds the
// flow, is checked by tests/app/update_flow_screen_test.cpp.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "build_config.hpp"
#include "support/flow_beside_frames.hpp"
#include "support/https_server.hpp"
#include "support/installer_bytes.hpp"
#include "support/minisign_key.hpp"
#include "support/scripted_server.hpp"
#include "support/temp_dir.hpp"
#include "support/update_events.hpp"
#include "updater/release/download.hpp"
#include "updater/release/update_flow.hpp"

namespace vesprin::updater {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using test::describe;
using test::ScriptedExchange;
using test::ScriptedServer;
using test::TestCertificates;
using End = ScriptedExchange::End;

const std::string kPrefix = "No se pudo comprobar la actualización: ";
const std::string kManifestPath = "/vesprin-test/launcher/latest.json";

constexpr int kSlowdown = test::SANITIZER_SLOWDOWN;
// Scaled-down stand-ins for the limits a row waits out: the quick check's
// 8 seconds (for the head, and again for the body), the facility's 30
// seconds for a whole manifest request, and the download's 30 seconds for
// the connection, the head and each wait for the next body byte. Rows that
// wait for none keep the real limits. Sanitizer builds get twice as long.
constexpr int kLimitScale = kSlowdown > 1 ? 2 : 1;
constexpr milliseconds kQuickLimit = 2s * kLimitScale;
constexpr milliseconds kFacilityLimit = 3s * kLimitScale;
constexpr milliseconds kDownloadLimit = 2s * kLimitScale;
// What a loaded two-core machine, or a sanitizer build, may add to a limit.
constexpr milliseconds kSlack = 8s * kSlowdown;
// The installer's bound on the body: the build's own, less in sanitizer
// builds, which could not take that much in good time. Manifests keep the
// build's bound.
const std::uint64_t kInstallerBound = MAX_INSTALLER_BYTES / kSlowdown;
// Shorter than every limit above (in a build without sanitizers): the GUI
// thread's intake of events never waits on the network.
constexpr milliseconds kLongestFrameGap = 1s * kSlowdown;

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// `actual` == `expected`, shown on failure around their first difference
// only: some texts here are 100 MB long.
::testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t from = at > 200 ? at - 200 : 0;
  return ::testing::AssertionFailure() << "texts differ at byte " << at << " (lengths " << actual.size() << " and "
                                       << expected.size() << ")\n  actual:   ..." << actual.substr(from, 400)
                                       << "\n  expected: ..." << expected.substr(from, 400);
}

// The process's peak resident memory so far, in MiB; reset_memory_peak()
// starts a new measurement (Linux).
long memory_peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}
void reset_memory_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// What the hostile server knows of the world it answers in.
struct World {
  std::string plain_base;  // a plain-http server that answers honestly
  std::string installer;   // the installer bytes
  std::string signature;   // their correct signature (Base64)
};

std::string release_manifest(const std::string& installer_url, const std::string& signature,
                             const std::string& notes = "fixes") {
  return R"({"version": "0.2.0", "notes": ")" + notes + R"(", "platforms": {"windows-x86_64": {"url": ")" +
         installer_url + R"(", "signature": ")" + signature + R"(", "format": "nsis"}}})";
}

// The answer an honest server gives for `path`: the installer, a 404 for
// "/missing.exe", else a release manifest announcing 0.2.0 whose installer
// lies on the same server.
std::pair<int, std::string> honest_answer(const ScriptedExchange& x, const World& world) {
  if (x.path.ends_with("/setup.exe")) return {200, world.installer};
  if (x.path == "/missing.exe") return {404, "not here"};
  return {200, release_manifest(x.base() + "/setup.exe", world.signature)};
}

std::string head(int status, const std::string& fields) {
  const std::string reason = status == 200 ? "OK" : status == 302 ? "Found" : "Not Found";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + fields + "\r\n";
}

// How the hostile server answers a request.
using Behaviour = std::function<End(ScriptedExchange&, const World&)>;

End answer_honestly(ScriptedExchange& x, const World& world) {
  const auto [status, body] = honest_answer(x, world);
  x.send(head(status, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
  return End::KeepAlive;
}

// Where the flow meets the hostile server.
enum class Stage {
  Quick,     // the endpoint, from its first request: the launcher's quick check
  Facility,  // the endpoint, after an honest answer to the quick check
  Download,  // the installer address, announced by an honest endpoint
};

const char* stage_name(Stage stage) {
  switch (stage) {
    case Stage::Quick: return "quick check";
    case Stage::Facility: return "facility check";
    case Stage::Download: return "download";
  }
  return "";
}

// The events a row ends with.
enum class Shape {
  Checks,    // Checking, then the last event
  Download,  // Checking, Downloading 0.2.0, Progress..., the last event
  Verified,  // Checking, Downloading 0.2.0, Progress..., Installing, the last event
};

struct Row {
  Row(std::string name, Stage stage, Behaviour behaviour, std::string failure, Shape shape = Shape::Checks)
      : name(std::move(name)),
        stage(stage),
        behaviour(std::move(behaviour)),
        failure(std::move(failure)),
        shape(shape) {}

  // The row waits out the scaled limit of its stage.
  Row& waiting() {
    waits = true;
    return *this;
  }
  Row& with(const TestCertificates& set) {
    certificates = &set;
    return *this;
  }
  // Connections are accepted, and then not even the TLS handshake answered.
  Row& silent() {
    answers = false;
    return *this;
  }
  // The server speaks TLS 1.0 and 1.1 only: no handshake may complete.
  Row& tls_at_most_1_1() {
    old_tls = true;
    return *this;
  }
  // The honest endpoint announces the installer at the plain-http server's
  // address ("{url}" is that address).
  Row& installer_over_http() {
    http_installer = true;
    return *this;
  }
  // The installer arrives whole and verified: the stand-in install step is
  // reached once (and writes nothing).
  Row& reaching_install() {
    installs = 1;
    return *this;
  }
  // The bound on the time when it is more than kSlack.
  Row& bounded_by(milliseconds limits) {
    bound = limits;
    return *this;
  }
  // The row waits out a real limit of this length.
  Row& lasting_at_least(milliseconds limit) {
    at_least = limit;
    return *this;
  }
  // The most the process's peak memory may grow while the row runs (checked
  // in builds without sanitizers, whose own memory would swamp it).
  Row& memory_within(long mebibytes) {
    memory_bound = mebibytes;
    return *this;
  }

  std::string name;
  Stage stage;
  Behaviour behaviour;
  // The last event: "Failed " + kPrefix + this, or "UpToDate" when empty.
  // "{url}" stands for the address the flow asks the hostile server for,
  // "{plain}" for the plain-http server's scheme, host and port, "{manifest
  // bound}" and "{installer bound}" for the bounds on the bodies.
  std::string failure;
  Shape shape;
  bool waits = false;
  const TestCertificates* certificates = &TestCertificates::generated();
  bool answers = true;
  bool old_tls = false;
  bool http_installer = false;
  int installs = 0;
  std::optional<milliseconds> bound;
  std::optional<milliseconds> at_least;
  std::optional<long> memory_bound;
};

milliseconds scaled_limit(Stage stage) {
  switch (stage) {
    case Stage::Quick: return kQuickLimit;
    case Stage::Facility: return kFacilityLimit;
    case Stage::Download: return kDownloadLimit;
  }
  return {};
}

class HostileServer : public ::testing::Test {
 protected:
  HostileServer() {
    // Made before the temporary folder is swapped below, so that their files
    // lie elsewhere.
    (void)TestCertificates::generated();
    (void)TestCertificates::wrong_host();
    (void)TestCertificates::expired();
    (void)TestCertificates::self_signed();
    key_.emplace();
    world_.installer = test::as_windows_program(test::TestServer::pattern(100000));
    world_.signature = key_->sign_release(world_.installer);

    tmp_.emplace("vesprin-hostile-tmp-");
    if (const char* old = std::getenv("TMPDIR")) saved_tmpdir_ = old;
    ::setenv("TMPDIR", tmp_->path().c_str(), 1);
  }

  ~HostileServer() override {
    if (saved_tmpdir_) {
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  void run_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name + " (" + stage_name(row.stage) + ")");
      run_row(row);
      if (HasFatalFailure()) return;
    }
  }

 private:
  void run_row(const Row& row) {
    // Each server's script gets its own copy of the world, complete before
    // the server's threads start.
    World world = world_;
    // An honest plain-http server: a redirect to it must not be followed.
    ScriptedServer plain(ScriptedServer::Scheme::Http,
                         [world](ScriptedExchange& x) { return answer_honestly(x, world); });
    world.plain_base = plain.url("");

    ScriptedServer::Options options;
    options.certificates = row.certificates;
    options.answer = row.answers;
    options.tls_at_most_1_1 = row.old_tls;
    const bool honest_first = row.stage == Stage::Facility;
    ScriptedServer hostile(
        ScriptedServer::Scheme::Https,
        [&row, honest_first, hostile_world = world](ScriptedExchange& x) {
          if (honest_first && x.index == 0) {
            x.send(head(200, "Content-Length: 20\r\n") + R"({"version": "0.2.0"})");
            return End::KeepAlive;
          }
          return row.behaviour(x, hostile_world);
        },
        options);

    // The honest endpoint of the download rows.
    test::TestServer endpoint;
    const std::string installer_url = row.http_installer ? plain.url("/setup.exe") : hostile.url("/setup.exe");
    endpoint.serve(kManifestPath, 200, release_manifest(installer_url, world.signature));

    const bool at_download = row.stage == Stage::Download;
    const std::string asked = at_download ? installer_url : hostile.url(kManifestPath);

    UpdateFlowSettings settings = default_update_flow_settings();
    settings.endpoint = at_download ? endpoint.url(kManifestPath) : hostile.url(kManifestPath);
    settings.public_key = key_->public_key();
    const std::string ca = TestCertificates::generated().ca_cert.string();
    settings.quick_check_http.extra_ca_file = ca;
    settings.check.http.extra_ca_file = ca;
    const bool scaled = row.waits;
    if (scaled && row.stage == Stage::Quick) {
      settings.quick_check_http.head_timeout = kQuickLimit;
      settings.quick_check_http.body_timeout = kQuickLimit;
    }
    if (scaled && row.stage == Stage::Facility) settings.check.http.total_timeout = kFacilityLimit;
    const bool scale_download = scaled && at_download;
    settings.download_http = [ca, scale_download](const PendingUpdate& pending) {
      HttpOptions http = default_download_http_options(pending);
      http.extra_ca_file = ca;
      http.max_body_bytes = kInstallerBound;
      if (scale_download) {
        http.connect_timeout = kDownloadLimit;
        http.head_timeout = kDownloadLimit;
        http.stall_timeout = kDownloadLimit;
      }
      return http;
    };
    std::atomic<int> installs = 0;
    settings.install = [&installs](const PendingUpdate&, std::span<const std::uint8_t>) {
      ++installs;
      return Error{"stand-in installer"};
    };

    // The time it may take, bounded by the limit that applies.
    milliseconds bound = kSlack;
    if (row.bound) {
      bound = *row.bound;
    } else if (row.waits) {
      bound = scaled_limit(row.stage) + kSlack;
    }

    reset_memory_peak();
    const long memory_before = memory_peak_mib();
    const test::FlowOutcome outcome = test::run_flow_beside_frames(settings, bound, [&] {
      hostile.stop();
      plain.stop();
    });
    const long memory_peak = memory_peak_mib() - memory_before;

    // The events, in one of the orders the flow may send them.
    std::string last = "UpToDate";
    if (!row.failure.empty()) {
      std::string text = row.failure;
      replace_all(text, "{url}", asked);
      replace_all(text, "{plain}", plain.url(""));
      replace_all(text, "{manifest bound}", std::to_string(MAX_MANIFEST_BYTES));
      replace_all(text, "{installer bound}", std::to_string(kInstallerBound));
      last = "Failed " + kPrefix + text;
    }
    ASSERT_GE(outcome.events.size(), 2u);
    EXPECT_EQ(outcome.events.front(), "Checking");
    EXPECT_TRUE(same_text(outcome.events.back(), last));
    std::vector<std::string> middle(outcome.events.begin() + 1, outcome.events.end() - 1);
    if (row.shape == Shape::Checks) {
      EXPECT_TRUE(middle.empty()) << ::testing::PrintToString(outcome.events);
    } else {
      ASSERT_FALSE(middle.empty());
      EXPECT_EQ(middle.front(), "Downloading 0.2.0");
      middle.erase(middle.begin());
      if (row.shape == Shape::Verified) {
        ASSERT_FALSE(middle.empty());
        EXPECT_EQ(middle.back(), "Installing");
        middle.pop_back();
      }
      for (const std::string& event : middle) {
        EXPECT_TRUE(event.starts_with("Progress ")) << event;
      }
    }
    EXPECT_EQ(installs, row.installs);
    EXPECT_EQ(outcome.redraws, static_cast<int>(outcome.events.size()));

    // The launcher kept taking in events while the flow waited.
    EXPECT_LT(outcome.longest_gap, kLongestFrameGap) << outcome.frames << " frames";

    // The time: within the bound, and for a row that waits a limit out, not
    // before that limit.
    EXPECT_LE(outcome.elapsed, bound);
    if (row.waits) {
      EXPECT_GE(outcome.elapsed, scaled_limit(row.stage));
    }
    if (row.at_least) {
      EXPECT_GE(outcome.elapsed, *row.at_least);
    }

    // Nothing reached the disk.
    EXPECT_TRUE(std::filesystem::is_empty(tmp_->path()));

    // A redirect to plain http is never followed, nor an installer address
    // there.
    EXPECT_TRUE(plain.requests().empty()) << plain.requests().front();

    // Below TLS 1.2 nothing is said.
    if (row.old_tls) {
      EXPECT_EQ(hostile.handshakes(), 0u);
      EXPECT_TRUE(hostile.requests().empty()) << hostile.requests().front();
    }

    // What a body may cost, bounded by its bound.
    if (row.memory_bound && kSlowdown == 1) {
      EXPECT_LE(memory_peak, *row.memory_bound);
    }

    std::cout << "[ row      ] " << row.name << " (" << stage_name(row.stage) << "): " << outcome.elapsed.count()
              << " ms, " << outcome.frames << " frames, longest gap " << outcome.longest_gap.count()
              << " ms, memory peak +" << memory_peak << " MiB\n";
  }

  std::optional<test::MinisignKey> key_;
  World world_;
  std::optional<test::TempDir> tmp_;
  std::optional<std::string> saved_tmpdir_;
};

// ---- The hostile behaviours ----

// Answers the TLS handshake correctly, then honestly: when a certificate is
// wrongly accepted, the flow goes on instead of failing as expected.
End honest(ScriptedExchange& x, const World& world) { return answer_honestly(x, world); }

// A status line, then one more header line every 100 ms, forever.
End endless_head(ScriptedExchange& x, const World&) {
  if (!x.send("HTTP/1.1 200 OK\r\n")) return End::Abort;
  for (int i = 0; x.sleep_for(100ms); ++i) {
    if (!x.send("X-Wait-" + std::to_string(i) + ": still thinking\r\n")) break;
  }
  return End::Abort;
}

// Interim responses, one every 100 ms, forever: never a final head.
End endless_interim(ScriptedExchange& x, const World&) {
  while (x.send("HTTP/1.1 102 Processing\r\n\r\n") && x.sleep_for(100ms)) {
  }
  return End::Abort;
}

// 5 MB of header lines, then the honest answer.
End megabyte_header_lines(ScriptedExchange& x, const World& world) {
  const auto [status, body] = honest_answer(x, world);
  std::string fields;
  for (int i = 0; i < 5000; ++i) {
    fields += "X-Padding-" + std::to_string(i) + ": " + std::string(1000, 'p') + "\r\n";
  }
  x.send(head(status, fields + "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
  return End::Close;
}

// One header line of 5 MB, then the honest answer.
End megabyte_header_line(ScriptedExchange& x, const World& world) {
  const auto [status, body] = honest_answer(x, world);
  x.send(head(status, "X-Padding: " + std::string(5'000'000, 'p') +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
         body);
  return End::Close;
}

// Where an answer is cut: the first 20 bytes of a manifest (`{"version":
// "0.2.0",`, whatever follows), half of anything else.
std::size_t cut(const std::string& path, const std::string& body) {
  return path.ends_with(".json") ? 20 : body.size() / 2;
}

// The honest head with its Content-Length, half the body, then the
// connection is closed.
End half_body_with_length(ScriptedExchange& x, const World& world) {
  const auto [status, body] = honest_answer(x, world);
  x.send(head(status, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body.substr(0, cut(x.path, body)));
  return End::Close;
}

// A chunked body whose one chunk is cut off halfway.
End half_chunk(ScriptedExchange& x, const World& world) {
  const auto [status, body] = honest_answer(x, world);
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", body.size());
  x.send(head(status, "Transfer-Encoding: chunked\r\n") + size + body.substr(0, cut(x.path, body)));
  return End::Close;
}

// No length at all: the body ends with the connection, which ends early.
End half_body_to_close(ScriptedExchange& x, const World& world) {
  const auto [status, body] = honest_answer(x, world);
  x.send(head(status, "Connection: close\r\n") + body.substr(0, cut(x.path, body)));
  return End::Close;
}

// The same without the TLS close_notify, as a dropped connection leaves it.
End half_body_to_abort(ScriptedExchange& x, const World& world) {
  half_body_to_close(x, world);
  return End::Abort;
}

// The honest answer with the first 20,000 bytes of its body in one-byte TLS
// records: one read, and one Progress event, per byte.
End one_byte_records(ScriptedExchange& x, const World& world) {
  const auto [status, body] = honest_answer(x, world);
  if (!x.send(head(status, "Content-Length: " + std::to_string(body.size()) + "\r\n"))) {
    return End::Abort;
  }
  const std::size_t split = std::min<std::size_t>(body.size(), 20000);
  for (std::size_t i = 0; i < split; ++i) {
    if (!x.send(std::string_view(body).substr(i, 1))) return End::Abort;
  }
  x.send(std::string_view(body).substr(split));
  return End::Close;
}

// The whole body, a Content-Length 1000 bytes larger, and the connection
// held open.
End length_beyond_body(ScriptedExchange& x, const World& world) {
  const auto [status, body] = honest_answer(x, world);
  x.send(head(status, "Content-Length: " + std::to_string(body.size() + 1000) + "\r\n") + body);
  x.hold();
  return End::Abort;
}

// The honest answer, then 64 MiB more than its Content-Length declares,
// for as long as the client reads.
End length_short_of_body(ScriptedExchange& x, const World& world) {
  const auto [status, body] = honest_answer(x, world);
  if (!x.send(head(status, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body)) return End::Abort;
  const std::string more(1 << 20, 'x');
  for (int i = 0; i < 64 && x.send(more); ++i) {
  }
  return End::Abort;
}

// A head declaring a body of 64 GiB, then body bytes for as long as the
// client reads.
End declared_64_gib(ScriptedExchange& x, const World&) {
  if (!x.send(head(200, "Content-Length: " + std::to_string(std::uint64_t{64} << 30) + "\r\n"))) return End::Abort;
  const std::string piece(1 << 20, 'x');
  while (x.send(piece)) {
  }
  return End::Abort;
}

// A head announcing 500 MiB (the bound, in sanitizer builds, where it is
// lower), 1 KiB of body, then the connection held open and silent.
End announced_500_mib_sent_1_kib(ScriptedExchange& x, const World&) {
  const std::uint64_t announced = std::min(std::uint64_t{500} << 20, kInstallerBound);
  if (!x.send(head(200, "Content-Length: " + std::to_string(announced) + "\r\n") + std::string(1024, 'x'))) {
    return End::Abort;
  }
  x.hold();
  return End::Abort;
}

// The honest head, then one byte of the body every 25 seconds: never quiet
// for as long as the download's 30 seconds.
End byte_every_25_seconds(ScriptedExchange& x, const World& world) {
  const auto [status, body] = honest_answer(x, world);
  if (!x.send(head(status, "Content-Length: " + std::to_string(body.size()) + "\r\n"))) return End::Abort;
  for (std::size_t i = 0; i < body.size() && x.send(std::string_view(body).substr(i, 1)) && x.sleep_for(25s); ++i) {
  }
  return End::Abort;
}

// One chunk of a chunked body.
std::string chunk_of(std::string_view bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + std::string(bytes) + "\r\n";
}

// A chunked body of 1 MiB chunks that never ends.
End endless_chunked_body(ScriptedExchange& x, const World&) {
  if (!x.send(head(200, "Transfer-Encoding: chunked\r\n"))) return End::Abort;
  const std::string chunk = chunk_of(std::string(1 << 20, 'x'));
  while (x.send(chunk)) {
  }
  return End::Abort;
}

// The same JSON body for every request, chunked (no Content-Length) in
// chunks of 1 MiB.
Behaviour json_chunked(std::string body) {
  return [body = std::make_shared<const std::string>(std::move(body))](ScriptedExchange& x, const World&) {
    if (!x.send(head(200, "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n"))) return End::Abort;
    for (std::size_t at = 0; at < body->size(); at += 1 << 20) {
      if (!x.send(chunk_of(std::string_view(*body).substr(at, 1 << 20)))) return End::Abort;
    }
    x.send("0\r\n\r\n");
    return End::KeepAlive;
  };
}

// A redirect to the same path on the plain-http server.
End redirect_to_http(ScriptedExchange& x, const World& world) {
  x.send(head(302, "Location: " + world.plain_base + x.path + "\r\nContent-Length: 0\r\n"));
  return End::KeepAlive;
}

// A path redirects to path + "/again", which redirects back, and so on.
End redirect_loop(ScriptedExchange& x, const World&) {
  const std::string to = x.path.ends_with("/again") ? x.path.substr(0, x.path.size() - 6) : x.path + "/again";
  x.send(head(302, "Location: " + to + "\r\nContent-Length: 0\r\n"));
  return End::KeepAlive;
}

End send_json(ScriptedExchange& x, const std::string& body) {
  if (x.send(head(200, "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"))) {
    x.send(body);
  }
  return End::KeepAlive;
}

// The same JSON body for every request.
Behaviour json(std::string body) {
  return [body = std::make_shared<const std::string>(std::move(body))](ScriptedExchange& x, const World&) {
    return send_json(x, *body);
  };
}

std::string nested(std::size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string text;
  text.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// ---- The table ----

const std::string kSendError = "error sending request for url ({url})";
const std::string kBodyError = "request or response body error for url ({url})";
const std::string kManifestTooLarge = "response body larger than {manifest bound} bytes for url ({url})";
const std::string kInstallerTooLarge = "response body larger than {installer bound} bytes for url ({url})";
// What a refused body may add to the process's peak memory, in MiB, beyond
// its bound.
constexpr long kMemorySlack = 48;

TEST_F(HostileServer, CertificatesThatMustBeRefused) {
  std::vector<Row> rows;
  for (const Stage stage : {Stage::Quick, Stage::Download}) {
    const Shape shape = stage == Stage::Download ? Shape::Download : Shape::Checks;
    rows.push_back(Row("certificate for another host name", stage, honest, kSendError, shape)
                       .with(TestCertificates::wrong_host()));
    rows.push_back(
        Row("self-signed certificate", stage, honest, kSendError, shape).with(TestCertificates::self_signed()));
    rows.push_back(Row("expired certificate", stage, honest, kSendError, shape).with(TestCertificates::expired()));
  }
  run_rows(rows);
}

// A server that speaks at most TLS 1.1 is refused by every request. The
// process's TLS defaults are made to accept such servers here, as a TLS
// library that still allows old versions would (Debian's OpenSSL refuses
// them on its own): the refusal is the launcher's own setting.
TEST_F(HostileServer, ServersBelowTls12) {
  const test::OldTlsAllowedByDefault old_tls_allowed;
  {
    ScriptedServer::Options options;
    options.tls_at_most_1_1 = true;
    ScriptedServer old_server(
        ScriptedServer::Scheme::Https, [](ScriptedExchange& x) { return answer_honestly(x, World{}); }, options);
    ASSERT_EQ(test::default_client_tls_version(old_server.port()), "TLSv1.1")
        << "this process's TLS defaults refuse TLS 1.1 already: the rows below would prove nothing";
  }
  const std::vector<Row> rows = {
      Row("server speaks at most TLS 1.1", Stage::Quick, honest, kSendError).tls_at_most_1_1(),
      Row("server speaks at most TLS 1.1", Stage::Download, honest, kSendError, Shape::Download).tls_at_most_1_1(),
  };
  run_rows(rows);
}

TEST_F(HostileServer, HeadsThatNeverEndOrOverflow) {
  const std::vector<Row> rows = {
      Row("TLS handshake never answered", Stage::Quick, honest, kSendError).silent().waiting(),
      Row("TLS handshake never answered", Stage::Download, honest, kSendError, Shape::Download).silent().waiting(),
      Row("response head that never ends", Stage::Quick, endless_head, kSendError).waiting(),
      Row("response head that never ends", Stage::Facility, endless_head, kSendError).waiting(),
      Row("response head that never ends", Stage::Download, endless_head, kSendError, Shape::Download).waiting(),
      Row("interim responses without end", Stage::Quick, endless_interim, kSendError).waiting(),
      Row("5 MB of header lines", Stage::Quick, megabyte_header_lines, kSendError),
      Row("5 MB of header lines", Stage::Facility, megabyte_header_lines, kSendError),
      Row("5 MB of header lines", Stage::Download, megabyte_header_lines, kSendError, Shape::Download),
      Row("one header line of 5 MB", Stage::Quick, megabyte_header_line, kSendError),
      Row("one header line of 5 MB", Stage::Download, megabyte_header_line, kSendError, Shape::Download),
  };
  run_rows(rows);
}

TEST_F(HostileServer, BodiesCutShortOrLongerThanSent) {
  const std::vector<Row> rows = {
      Row("body stops halfway, Content-Length", Stage::Quick, half_body_with_length, kBodyError),
      Row("body stops halfway, Content-Length", Stage::Facility, half_body_with_length, kBodyError),
      Row("body stops halfway, Content-Length", Stage::Download, half_body_with_length, kBodyError, Shape::Download),
      Row("body stops halfway, chunked", Stage::Quick, half_chunk, kBodyError),
      Row("body stops halfway, chunked", Stage::Download, half_chunk, kBodyError, Shape::Download),
      // Nothing tells a short body from a whole one here: the reader or the
      // signature refuses what arrived. libcurl takes the end of the TCP
      // stream for the end of the body also when the TLS close_notify is
      // missing.
      Row("body stops halfway, no length", Stage::Quick, half_body_to_close,
          "EOF while parsing an object at line 1 column 20"),
      Row("body stops halfway, no length", Stage::Facility, half_body_to_close, "error decoding response body"),
      Row("body stops halfway, no length", Stage::Download, half_body_to_close, "The signature verification failed",
          Shape::Verified),
      Row("body stops halfway, no length, no close_notify", Stage::Quick, half_body_to_abort,
          "EOF while parsing an object at line 1 column 20"),
      Row("body stops halfway, no length, no close_notify", Stage::Download, half_body_to_abort,
          "The signature verification failed", Shape::Verified),
      // A flood of events, drained by the frames as they come.
      Row("body in one-byte records", Stage::Download, one_byte_records, "stand-in installer", Shape::Verified)
          .reaching_install(),
      Row("Content-Length larger than the body", Stage::Quick, length_beyond_body, kBodyError).waiting(),
      Row("Content-Length larger than the body", Stage::Facility, length_beyond_body, kBodyError).waiting(),
      Row("Content-Length larger than the body", Stage::Download, length_beyond_body, kBodyError, Shape::Download)
          .waiting(),
      // Only the declared length is read, by all three requests.
      Row("body longer than its Content-Length", Stage::Quick, length_short_of_body, "stand-in installer",
          Shape::Verified)
          .reaching_install()
          .memory_within(kMemorySlack),
  };
  run_rows(rows);
}

TEST_F(HostileServer, BodiesBeyondTheirBound) {
  const long installer_bound_mib = static_cast<long>(kInstallerBound >> 20);
  const std::vector<Row> rows = {
      // Refused from the head, before any body byte is read.
      Row("Content-Length of 64 GiB", Stage::Quick, declared_64_gib, kManifestTooLarge).memory_within(kMemorySlack),
      Row("Content-Length of 64 GiB", Stage::Facility, declared_64_gib, kManifestTooLarge).memory_within(kMemorySlack),
      Row("Content-Length of 64 GiB", Stage::Download, declared_64_gib, kInstallerTooLarge, Shape::Download)
          .memory_within(kMemorySlack),
      // Cut off once the bound is passed: the buffer never holds more.
      Row("endless chunked body", Stage::Download, endless_chunked_body, kInstallerTooLarge, Shape::Download)
          .bounded_by(kSlack * 4)
          .memory_within(installer_bound_mib + kMemorySlack),
  };
  run_rows(rows);
}

// Servers that would hold the player's memory or the update for as long as
// they like.
TEST_F(HostileServer, BodiesThatHoldMemoryOrTime) {
  const std::vector<Row> rows = {
      // The announced size reserves nothing: the buffer holds memory for what
      // arrived, until the (scaled) stall limit ends the wait.
      Row("Content-Length of 500 MiB, 1 KiB sent", Stage::Download, announced_500_mib_sent_1_kib, kBodyError,
          Shape::Download)
          .waiting()
          .memory_within(8),
      // The real limits: the 30-second stall limit never ends it, the minimum
      // rate of 65536 bytes a minute does, a minute after the head.
      Row("one byte every 25 s", Stage::Download, byte_every_25_seconds,
          "download too slow: fewer than 65536 bytes in 60 seconds for url ({url})", Shape::Download)
          .lasting_at_least(60s)
          .bounded_by(70s),
  };
  run_rows(rows);
}

TEST_F(HostileServer, RedirectsThatMustNotBeFollowed) {
  const std::string to_http = "error following redirect for url ({plain}";
  // The eleventh redirect is refused; it comes from the first address.
  const std::string looped = "error following redirect for url ({url})";
  const std::vector<Row> rows = {
      Row("redirect to plain http", Stage::Quick, redirect_to_http, to_http + kManifestPath + ")"),
      Row("redirect to plain http", Stage::Facility, redirect_to_http, to_http + kManifestPath + ")"),
      Row("redirect to plain http", Stage::Download, redirect_to_http, to_http + "/setup.exe)", Shape::Download),
      Row("redirect loop", Stage::Quick, redirect_loop, looped),
      Row("redirect loop", Stage::Facility, redirect_loop, looped),
      Row("redirect loop", Stage::Download, redirect_loop, looped, Shape::Download),
      // Not even asked: the installer comes over https only.
      Row("installer announced at a plain-http address", Stage::Download, honest,
          "the installer URL must use https: {url}", Shape::Download)
          .installer_over_http(),
  };
  run_rows(rows);
}

TEST_F(HostileServer, ManifestsBuiltToExhaustTheReader) {
  // 10,000 levels, under a key the quick check skips, and as the whole
  // manifest for the facility.
  const std::string opening = R"({"version": "0.2.0", "x": )";
  const std::string deep_skipped = opening + nested(10000, "[", "0", "]") + "}";
  const std::string deep_objects = nested(10000, R"({"a": )", "0", "}");

  // 100 MB (less in sanitizer builds): release notes of that size in a
  // manifest that is otherwise valid, sent with its Content-Length. Each
  // check refuses it from the head.
  const std::size_t size = (std::size_t{100} << 20) / kSlowdown;
  const std::string large = std::to_string(size >> 20) + " MB manifest";
  const std::string notes(size, 'n');
  const std::string latest_large = R"({"version": "0.1.3", "notes": ")" + notes + R"("})";
  // Never downloaded: the manifest is refused first.
  const std::string release_large = release_manifest("https://127.0.0.1:9/setup.exe", "c2ln", notes);

  // A manifest that is one long string, which the reader's message would
  // quote whole.
  const std::string string_manifest = '"' + std::string(size, 't') + '"';

  // 64 MB of tiny values, whose JSON tree would take gigabytes, sent chunked
  // (no Content-Length): the bound cuts the body off as it arrives.
  std::string tiny_values = "[0";
  tiny_values.reserve(std::size_t{64} << 20);
  while (tiny_values.size() + 3 < (std::size_t{64} << 20)) tiny_values += ",0";
  tiny_values += "]";

  const std::vector<Row> rows = {
      // The object is the first level: the 128th bracket opens the 129th.
      Row("nested 10,000 levels deep", Stage::Quick, json(deep_skipped),
          "recursion limit exceeded at line 1 column " + std::to_string(opening.size() + 128)),
      Row("nested 10,000 levels deep", Stage::Facility, json(deep_objects), "error decoding response body"),
      // The quick check reads its text with invalid bytes replaced.
      Row("bytes that are not UTF-8", Stage::Quick,
          json(R"({"version": "0.1.3", "notes": ")"
               "\xff\xfe\xc3"
               R"("})"),
          ""),
      Row(large + ", nothing newer", Stage::Quick, json(latest_large), kManifestTooLarge),
      Row(large + ", one string", Stage::Quick, json(string_manifest), kManifestTooLarge),
      Row(large + ", newer release", Stage::Facility, json(release_large), kManifestTooLarge),
      Row("64 MB of tiny values", Stage::Quick, json_chunked(tiny_values), kManifestTooLarge)
          .memory_within(kMemorySlack),
      Row("64 MB of tiny values", Stage::Facility, json_chunked(tiny_values), kManifestTooLarge)
          .memory_within(kMemorySlack),
  };
  run_rows(rows);
}

}  // namespace
}  // namespace vesprin::updater
