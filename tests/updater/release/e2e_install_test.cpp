// The real launcher (the end-to-end variant) under Xvfb takes a release made
// with tools/vesprin-release from a local HTTPS server, verifies it and hands
// it to a stand-in "powershell.exe"; with a signature that does not verify,
// or with bytes that are no Windows program, it stays open and writes
// nothing; closed while its update thread is still inside a request, it
// ends at once with exit code 0.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include "support/captured_run.hpp"
#include "support/files.hpp"
#include "support/https_server.hpp"
#include "support/installer_bytes.hpp"
#include "support/minisign_key.hpp"
#include "support/standin.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"
#include "updater/signing/base64.hpp"

namespace vesprin::updater {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::read_file;

constexpr const char* kManifestPath = "/vesprin-test/launcher/latest.json";
constexpr const char* kInstallerPath = "/vesprin-test/launcher/VesprinLauncher-0.2.0-setup.exe";
constexpr const char* kTitle = "Vesprin Accord 1815";

// From the close request to the end of the process; sanitizer builds take
// the window down several times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto kExitBound = 3s;
#else
constexpr auto kExitBound = 1s;
#endif

test::TestCertificates e2e_certificates() {
  const fs::path dir = VESPRIN_E2E_DIR;
  return {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  return files;
}

class E2eInstall : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"bin", "home", "tmp", "release"}) fs::create_directory(root_ / dir);
    // A copy of its own: a launcher runs once per program file, and the
    // variant's own file may be running for another test.
    fs::copy_file(VESPRIN_E2E_LAUNCHER, launcher_);
    installer_.resize(300'000);
    for (std::size_t i = 0; i < installer_.size(); ++i) {
      installer_[i] = static_cast<char>((i * 31) ^ (i >> 9));
    }
    installer_ = test::as_windows_program(std::move(installer_));
    std::ofstream(root_ / "release" / "setup.exe", std::ios::binary) << installer_;
    standins_.install("powershell.exe");
  }

  // Publishes the installer with the release tool and the end-to-end key
  // pair; returns the manifest's text.
  std::string release() {
    const fs::path keys = VESPRIN_E2E_DIR;
    const auto output = test::run_captured(
        (fs::path(VESPRIN_SOURCE_DIR) / "tools" / "vesprin-release").string(),
        {"--installer", (root_ / "release" / "setup.exe").string(), "--version", "0.2.0", "--format", "nsis", "--url",
         server_.url(kInstallerPath), "-s", (keys / "update.sec").string(), "-p", (keys / "update.pub").string(), "-o",
         (root_ / "release" / "latest.json").string(), "--release-check", VESPRIN_RELEASE_CHECK});
    EXPECT_TRUE(output.has_value()) << output.error().message;
    if (!output) return {};
    EXPECT_EQ(output->exit_code, 0) << output->standard_error;
    // The key it prints is the one the variant was built with.
    EXPECT_EQ(output->standard_output, base64::encode(read_file(keys / "update.pub")) + "\n");
    return read_file(root_ / "release" / "latest.json");
  }

  Expected<std::unique_ptr<test::Program>> start_launcher() {
    test::ProgramOptions options;
    options.program = launcher_;
    options.working_directory = root_ / "home";
    options.environment = {{"HOME", (root_ / "home").string()},
                           {"TMPDIR", (root_ / "tmp").string()},
                           {"PATH", test::path_with(standins_.path())},
                           {"SYSTEMROOT", std::nullopt},
                           {"https_proxy", std::nullopt},
                           {"HTTPS_PROXY", std::nullopt},
                           {"all_proxy", std::nullopt},
                           {"ALL_PROXY", std::nullopt}};
    return display_.start(options);
  }

  bool wait_for_request(const char* path) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (server_.request_count(path) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // Starts the launcher, which is to find the installer at kInstallerPath
  // unfit and leave it: it keeps its window open and has written and
  // started nothing; then it is closed.
  void expect_installer_left_alone() {
    auto launcher = start_launcher();
    ASSERT_TRUE(launcher) << launcher.error().message;
    auto window = display_.wait_for_window(kTitle);
    ASSERT_TRUE(window) << window.error().message << "\n" << (*launcher)->standard_error();
    ASSERT_TRUE(wait_for_request(kInstallerPath));
    // Verifying 300 kB takes milliseconds; this leaves a loaded machine
    // ample time to have written or started something if it were going to.
    std::this_thread::sleep_for(3s);

    EXPECT_TRUE((*launcher)->running());
    EXPECT_TRUE(display_.has_window(kTitle));
    EXPECT_TRUE(files_in(root_ / "tmp").empty());
    EXPECT_TRUE(standins_.runs("powershell.exe").empty());

    ASSERT_TRUE(display_.close_window(*window));
    const auto code = (*launcher)->wait_for_exit(60s);
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 0) << (*launcher)->standard_error();
    EXPECT_TRUE(files_in(root_ / "tmp").empty());
  }

  // Starts the launcher and, once it asks for `path`, lets the request go on
  // a moment and closes the window: the launcher must end with 0 within
  // kExitBound, having written and started nothing.
  void expect_prompt_exit_while_asking_for(const char* path) {
    auto launcher = start_launcher();
    ASSERT_TRUE(launcher) << launcher.error().message;
    auto window = display_.wait_for_window(kTitle);
    ASSERT_TRUE(window) << window.error().message << "\n" << (*launcher)->standard_error();
    ASSERT_TRUE(wait_for_request(path));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE((*launcher)->running()) << (*launcher)->standard_error();

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(display_.close_window(*window));
    const auto code = (*launcher)->wait_for_exit(60s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 0) << (*launcher)->standard_error();
    EXPECT_LE(took, kExitBound);
    std::cout << "[ exit     ] " << took.count() << " ms from the close request to the end of the process\n";
    EXPECT_EQ(server_.request_count(path), 1u);
    EXPECT_TRUE(files_in(root_ / "tmp").empty());
    EXPECT_TRUE(standins_.runs("powershell.exe").empty());
  }

  test::StandinDir standins_;
  test::TestServer server_{test::TestServer::Scheme::Https, VESPRIN_E2E_PORT, e2e_certificates()};
  test::Xvfb display_;
  const test::TempDir root_dir_{"vesprin-e2e-install-"};
  const fs::path root_ = root_dir_.path();
  const fs::path launcher_ = root_ / "bin" / "vesprin-launcher";
  std::string installer_;
};

TEST_F(E2eInstall, VerifiedUpdateIsHandedToPowerShellAndTheLauncherExits) {
  server_.serve(kManifestPath, 200, release());
  server_.serve(kInstallerPath, 200, installer_, "application/octet-stream");

  auto launcher = start_launcher();
  ASSERT_TRUE(launcher) << launcher.error().message;
  auto window = display_.wait_for_window(kTitle);
  ASSERT_TRUE(window) << window.error().message << "\n" << (*launcher)->standard_error();

  const auto code = (*launcher)->wait_for_exit(120s);
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0) << (*launcher)->standard_error();
  EXPECT_EQ(server_.request_count(kInstallerPath), 1u);

  const auto files = files_in(root_ / "tmp");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6}\.exe)"))) << files[0];
  EXPECT_TRUE(read_file(files[0]) == installer_) << "the saved installer differs from the served one";

  const auto run = standins_.wait_for_run("powershell.exe");
  ASSERT_TRUE(run) << "PowerShell was not started";
  EXPECT_EQ(run->arguments, (std::vector<std::string>{"-NoProfile", "-WindowStyle", "Hidden", "Start-Process",
                                                      "\"" + files[0].string() + "\"", "-ArgumentList", "/P, /R"}));
  EXPECT_EQ(standins_.runs("powershell.exe").size(), 1u);
}

TEST_F(E2eInstall, InstallerThatDoesNotVerifyIsNeitherWrittenNorStarted) {
  server_.serve(kManifestPath, 200, release());
  std::string altered = installer_;
  altered[installer_.size() / 2] ^= 0x20;
  server_.serve(kInstallerPath, 200, altered, "application/octet-stream");
  expect_installer_left_alone();
}

// Neither minisign signature covers the algorithm id: the release's
// prehashed ("ED") signature marked "Ed" verifies over the 64-byte hash of
// the installer, served in its place. Those bytes are no Windows program.
TEST_F(E2eInstall, HashServedAsTheInstallerIsNeitherWrittenNorStarted) {
  std::string manifest = release();
  std::smatch signature;
  ASSERT_TRUE(std::regex_search(manifest, signature, std::regex(R"re("signature":\s*"([A-Za-z0-9+/=]+)")re")))
      << manifest;
  const std::string as_plain = test::with_signature_algorithm(signature[1].str(), "Ed");
  manifest.replace(static_cast<std::size_t>(signature.position(1)), static_cast<std::size_t>(signature.length(1)),
                   as_plain);
  server_.serve(kManifestPath, 200, manifest);
  server_.serve(kInstallerPath, 200, test::blake2b_512(installer_), "application/octet-stream");
  expect_installer_left_alone();
}

TEST_F(E2eInstall, ClosedWhileTheManifestRequestIsHeldOpenItEndsAtOnce) {
  // No answer until the server stops.
  server_.on(kManifestPath, [this](const httplib::Request&, httplib::Response& res) {
    (void)server_.sleep_for(10min);
    res.set_content(R"({"version": "0.1.3"})", "application/json");
  });
  expect_prompt_exit_while_asking_for(kManifestPath);
}

TEST_F(E2eInstall, ClosedWhileTheInstallerDownloadsItEndsAtOnce) {
  server_.serve(kManifestPath, 200, release());
  // 4 MB over ten minutes: a download that keeps moving and does not end
  // while the test runs.
  server_.serve_trickle(kInstallerPath, 4'000'000, 6000, 100ms);
  expect_prompt_exit_while_asking_for(kInstallerPath);
}

}  // namespace
}  // namespace vesprin::updater
