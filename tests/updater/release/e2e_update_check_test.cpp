// The real launcher, built against a local update endpoint, under Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/https_server.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace vesprin::updater {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::TempDir;

constexpr const char* kManifestPath = "/vesprin-test/launcher/latest.json";

// The certificates made for the end-to-end variant at configure time.
test::TestCertificates e2e_certificates() {
  const fs::path dir = VESPRIN_E2E_DIR;
  return {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

TEST(E2eUpdateCheck, UpToDateLauncherAsksOnceAndStaysOpen) {
  test::TestServer server(test::TestServer::Scheme::Https, VESPRIN_E2E_PORT, e2e_certificates());
  server.serve(kManifestPath, 200, R"({"version": "0.1.3"})");
  TempDir home;
  // A copy of its own: a launcher runs once per program file, and the
  // variant's own file may be running for another test.
  const fs::path copy = home.path() / "vesprin-launcher";
  fs::copy_file(VESPRIN_E2E_LAUNCHER, copy);

  test::Xvfb display;
  test::ProgramOptions options;
  options.program = copy;
  options.working_directory = home.path();
  options.environment = {{"HOME", home.path().string()},
                         {"https_proxy", std::nullopt},
                         {"HTTPS_PROXY", std::nullopt},
                         {"all_proxy", std::nullopt},
                         {"ALL_PROXY", std::nullopt}};
  auto launcher = display.start(options);
  ASSERT_TRUE(launcher) << launcher.error().message;
  auto window = display.wait_for_window("Vesprin Accord 1815");
  ASSERT_TRUE(window) << window.error().message << "\n" << (*launcher)->standard_error();

  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (server.request_count(kManifestPath) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(server.request_count(kManifestPath), 1u);
  // Time for a second request, which must not come.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(server.requests().size(), 1u);
  const auto request = server.requests().front();
  EXPECT_EQ(request.header("Accept"), "*/*");
  EXPECT_EQ(request.header("User-Agent"), std::nullopt);

  // Still open, and still handling its events: it closes when asked.
  EXPECT_TRUE((*launcher)->running());
  EXPECT_TRUE(display.has_window("Vesprin Accord 1815"));
  ASSERT_TRUE(display.close_window(*window));
  auto code = (*launcher)->wait_for_exit(60s);
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0) << (*launcher)->standard_error();
}

}  // namespace
}  // namespace vesprin::updater
