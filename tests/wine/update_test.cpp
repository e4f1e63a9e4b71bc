// The Windows build's update path under Wine: libcurl over Schannel against
// local HTTPS servers on 127.0.0.1, reached as https://localhost:{port}.
//
// WineLauncherUpdate runs the end-to-end launcher itself in Xvfb: up to
// date, a newer release whose NSIS installer (made here with makensis,
// signed with the release tool) runs, and one whose signature does not
// verify. Wine's powershell.exe is a stub that runs nothing: the prefix's
// is replaced by the helper, which records what the launcher asked and does
// what Start-Process does with it.
//
// WineUpdateFlow runs the same update flow through the helper, which prints
// the events: the texts of TLS failures, a server below TLS 1.2,
// revocation, and the user's proxy settings (a local CONNECT proxy, bypass
// lists, configuration scripts).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/captured_run.hpp"
#include "support/connect_proxy.hpp"
#include "support/files.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"
#include "wine/wine_session.hpp"

namespace vesprin::test::wine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* MANIFEST_PATH = "/vesprin-test/launcher/latest.json";
constexpr const char* INSTALLER_PATH = "/vesprin-test/launcher/VesprinLauncher-0.2.0-setup.exe";
constexpr const char* TITLE = "Vesprin Accord 1815";
constexpr const char* UP_TO_DATE = R"({"version": "0.1.3"})";

std::string failure(const std::string& text) { return "Failed No se pudo comprobar la actualización: " + text; }

// The installers the launcher saved in the prefix's temporary folders.
std::vector<fs::path> saved_installers() {
  std::vector<fs::path> found;
  std::error_code ignored;
  for (const auto& user : fs::directory_iterator(prefix() / "drive_c" / "users", ignored)) {
    const fs::path temp = user.path() / "AppData" / "Local" / "Temp";
    for (const auto& entry : fs::directory_iterator(temp, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".tmp") && name.ends_with(".exe")) found.push_back(entry.path());
    }
  }
  return found;
}

// A release of 0.2.0 made the way one is published: an installer program,
// signed with the release tool and the end-to-end key, and its latest.json.
struct Release {
  std::string installer;
  std::string manifest;
};

Release publish(const fs::path& dir, const std::string& installer_url, const fs::path& marker) {
  const auto& e2e = EndToEnd::get();
  // A real NSIS installer, silent, that leaves a marker with its command
  // line: proof that it ran and with which arguments.
  const fs::path script = dir / "setup.nsi";
  const fs::path installer = dir / "VesprinLauncher-0.2.0-setup.exe";
  write_file(script,
             "Unicode true\nTarget amd64-unicode\nName \"Vesprin Accord 1815 launcher test update\"\n"
             "OutFile \"" +
                 installer.string() +
                 "\"\nRequestExecutionLevel user\nSilentInstall silent\n"
                 "Section\n  FileOpen $0 \"" +
                 windows_path(marker) +
                 "\" w\n  FileWrite $0 \"$CMDLINE\"\n"
                 "  FileClose $0\nSectionEnd\n");
  const auto made = run_captured("makensis", {"-V2", script.string()});
  if (!made || made->exit_code != 0) {
    ADD_FAILURE() << "makensis failed: "
                  << (made ? made->standard_output + made->standard_error : made.error().message);
    return {};
  }
  const fs::path manifest = dir / "latest.json";
  const auto released =
      run_captured((fs::path(VESPRIN_SOURCE_DIR) / "tools" / "vesprin-release").string(),
                   {"--installer", installer.string(), "--version", "0.2.0", "--format", "nsis", "--url", installer_url,
                    "-s", e2e.file("update.sec").string(), "-p", e2e.file("update.pub").string(), "-o",
                    manifest.string(), "--release-check", VESPRIN_RELEASE_CHECK});
  if (!released || released->exit_code != 0) {
    ADD_FAILURE() << "the release tool failed: " << (released ? released->standard_error : released.error().message);
    return {};
  }
  return {read_file(installer), read_file(manifest)};
}

class WineLauncherUpdate : public testing::Test {
 protected:
  void SetUp() override {
    clear_user_proxy();
    fs::create_directories(root_ / "bin");
    fs::create_directories(work_);
    fs::create_directories(root_ / "release");
    fs::copy_file(EndToEnd::get().launcher(), root_ / "bin" / "vesprin-launcher.exe");
  }
  void TearDown() override {
    // The installer is kept by design; the prefix should not collect them.
    for (const auto& file : saved_installers()) {
      if (std::find(before_.begin(), before_.end(), file) == before_.end()) fs::remove(file);
    }
  }

  Expected<std::unique_ptr<Program>> start_launcher() {
    ProgramOptions options;
    options.program = wine_run();
    options.arguments = {(root_ / "bin" / "vesprin-launcher.exe").string()};
    options.working_directory = work_;
    options.environment = {{"VESPRIN_WINE_RECORD", windows_path(record_)}};
    return display_.start(options);
  }

  std::vector<std::string> recorded() const {
    std::vector<std::string> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  bool wait_for_request(const char* path) {
    return wait_until([&] { return server_.request_count(path) > 0; }, 120s);
  }

  const TempDir root_dir_{"vesprin-wine-update-"};
  const fs::path root_ = root_dir_.path();
  const fs::path record_ = root_ / "powershell-record.txt";
  // The launcher's current folder, with a "[" that Windows PowerShell 5.1's
  // Start-Process would read as a wildcard.
  const fs::path work_ = root_ / "carpeta [actual]";
  const std::vector<fs::path> before_ = saved_installers();
  TestServer server_{TestServer::Scheme::Https, EndToEnd::get().port(), EndToEnd::get().certificates("server")};
  Xvfb display_;
};

TEST_F(WineLauncherUpdate, UpToDateAsksOnceAndStaysOpen) {
  server_.serve(MANIFEST_PATH, 200, UP_TO_DATE);
  auto launcher = start_launcher();
  ASSERT_TRUE(launcher) << launcher.error().message;
  // Wine's first start of a program in a prefix is slow on a loaded machine.
  auto window = display_.wait_for_window(TITLE, 180s);
  ASSERT_TRUE(window) << window.error().message << "\n" << (*launcher)->standard_error();
  ASSERT_TRUE(wait_for_request(MANIFEST_PATH));
  // Time for a second request, which must not come.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests().front().header("Accept"), "*/*");

  EXPECT_TRUE((*launcher)->running());
  EXPECT_TRUE(display_.has_window(TITLE));
  ASSERT_TRUE(display_.close_window(*window));
  const auto code = (*launcher)->wait_for_exit(120s);
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0) << (*launcher)->standard_error();
}

TEST_F(WineLauncherUpdate, VerifiedInstallerRunsAndTheLauncherEnds) {
  const fs::path marker = root_ / "installed.txt";
  const Release release = publish(
      root_ / "release", "https://localhost:" + std::to_string(EndToEnd::get().port()) + INSTALLER_PATH, marker);
  ASSERT_FALSE(release.installer.empty());
  server_.serve(MANIFEST_PATH, 200, release.manifest);
  server_.serve(INSTALLER_PATH, 200, release.installer, "application/octet-stream");
  const PowerShellStandIn powershell;

  auto launcher = start_launcher();
  ASSERT_TRUE(launcher) << launcher.error().message;
  const auto code = (*launcher)->wait_for_exit(240s);
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0) << (*launcher)->standard_error();
  EXPECT_EQ(server_.request_count(MANIFEST_PATH), 2u);
  EXPECT_EQ(server_.request_count(INSTALLER_PATH), 1u);

  // The installer ran, with the arguments the launcher gave PowerShell.
  ASSERT_TRUE(wait_until([&] { return !read_file(marker).empty(); }, 120s)) << "the installer did not run";
  EXPECT_TRUE(read_file(marker).ends_with(" /P /R")) << read_file(marker);

  // PowerShell was the system's (SYSTEMROOT\System32\WindowsPowerShell\...),
  // asked exactly as the launcher asks it, in the temporary folder that
  // holds the installer (not the launcher's current folder).
  const auto lines = recorded();
  ASSERT_EQ(lines.size(), 9u) << testing::PrintToString(lines);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"-NoProfile", "-WindowStyle", "Hidden", "Start-Process"}));
  EXPECT_EQ(lines[5], "-ArgumentList");
  EXPECT_EQ(lines[6], "/P, /R");
  EXPECT_EQ(lines[8], "started");
  std::smatch quoted;
  ASSERT_TRUE(std::regex_match(lines[4], quoted, std::regex(R"re("((C:\\.*)\\\.tmp[A-Za-z0-9]{6}\.exe)")re")))
      << lines[4];
  EXPECT_TRUE(read_file(linux_path(quoted[1].str())) == release.installer) << "the saved installer differs";
  EXPECT_EQ(lines[7], "cwd: " + quoted[2].str());
}

TEST_F(WineLauncherUpdate, InstallerThatDoesNotVerifyIsNeitherWrittenNorStarted) {
  const Release release =
      publish(root_ / "release", "https://localhost:" + std::to_string(EndToEnd::get().port()) + INSTALLER_PATH,
              root_ / "installed.txt");
  ASSERT_FALSE(release.installer.empty());
  std::string altered = release.installer;
  altered[altered.size() / 2] ^= 0x20;
  server_.serve(MANIFEST_PATH, 200, release.manifest);
  server_.serve(INSTALLER_PATH, 200, altered, "application/octet-stream");
  const PowerShellStandIn powershell;

  auto launcher = start_launcher();
  ASSERT_TRUE(launcher) << launcher.error().message;
  auto window = display_.wait_for_window(TITLE, 180s);
  ASSERT_TRUE(window) << window.error().message << "\n" << (*launcher)->standard_error();
  ASSERT_TRUE(wait_for_request(INSTALLER_PATH));
  // Verifying takes milliseconds; this leaves a loaded machine ample time
  // to have written or started something if it were going to.
  std::this_thread::sleep_for(5s);

  EXPECT_TRUE((*launcher)->running());
  EXPECT_TRUE(display_.has_window(TITLE));
  EXPECT_EQ(saved_installers(), before_);
  EXPECT_TRUE(recorded().empty()) << "PowerShell was started";
  EXPECT_FALSE(fs::exists(root_ / "installed.txt"));

  ASSERT_TRUE(display_.close_window(*window));
  const auto code = (*launcher)->wait_for_exit(120s);
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 0) << (*launcher)->standard_error();
}

class WineUpdateFlow : public testing::Test {
 protected:
  void SetUp() override { clear_user_proxy(); }
  void TearDown() override { clear_user_proxy(); }

  const EndToEnd& e2e_ = EndToEnd::get();
};

// The texts a player reads when TLS refuses the update server.
TEST_F(WineUpdateFlow, RefusedCertificatesGiveTheSendingErrorText) {
  for (const std::string certificates : {"other-host", "stranger"}) {
    TestCertificates set = e2e_.certificates(certificates);
    TestServer server(TestServer::Scheme::Https, e2e_.port(), set);
    server.serve(MANIFEST_PATH, 200, UP_TO_DATE);
    EXPECT_EQ(
        update_flow_events(),
        (std::vector<std::string>{"Checking", failure("error sending request for url (" + e2e_.manifest_url() + ")")}))
        << certificates;
    EXPECT_EQ(server.request_count(MANIFEST_PATH), 0u) << certificates;
  }
}

TEST_F(WineUpdateFlow, SignatureThatDoesNotVerify) {
  TempDir dir("vesprin-wine-flow-");
  TestServer server(TestServer::Scheme::Https, e2e_.port(), e2e_.certificates("server"));
  const Release release =
      publish(dir.path(), "https://localhost:" + std::to_string(e2e_.port()) + INSTALLER_PATH, dir.path() / "marker");
  ASSERT_FALSE(release.installer.empty());
  std::string altered = release.installer;
  altered.back() ^= 0x01;
  server.serve(MANIFEST_PATH, 200, release.manifest);
  server.serve(INSTALLER_PATH, 200, altered, "application/octet-stream");
  const auto events = update_flow_events();
  ASSERT_GE(events.size(), 5u) << testing::PrintToString(events);
  EXPECT_EQ(events[0], "Checking");
  EXPECT_EQ(events[1], "Downloading 0.2.0");
  const std::string total = std::to_string(altered.size());
  EXPECT_EQ(events[events.size() - 3], "Progress " + total + "/" + total);
  EXPECT_EQ(events[events.size() - 2], "Installing");
  EXPECT_EQ(events.back(), failure("The signature verification failed"));
}

// Every update request asks Schannel for TLS 1.2 or newer: a server that
// speaks at most TLS 1.1 is refused before any request reaches it.
TEST_F(WineUpdateFlow, ServerBelowTls12IsRefused) {
  TestServer server(TestServer::Scheme::Https, e2e_.port(), e2e_.certificates("server"),
                    TestServer::TlsVersions::AtMost1_1);
  server.serve(MANIFEST_PATH, 200, UP_TO_DATE);
  EXPECT_EQ(
      update_flow_events(),
      (std::vector<std::string>{"Checking", failure("error sending request for url (" + e2e_.manifest_url() + ")")}));
  EXPECT_EQ(server.request_count(MANIFEST_PATH), 0u);
}

// Revocation is checked best effort: a list server that cannot be reached
// does not fail the check.
TEST_F(WineUpdateFlow, UnreachableRevocationServerDoesNotFailTheCheck) {
  forget_revocation_answers();
  TestServer server(TestServer::Scheme::Https, e2e_.port(), e2e_.certificates("offline"));
  server.serve(MANIFEST_PATH, 200, UP_TO_DATE);
  EXPECT_EQ(update_flow_events(), (std::vector<std::string>{"Checking", "UpToDate"}));
  EXPECT_EQ(server.request_count(MANIFEST_PATH), 1u);
}

// A certificate whose list names it is looked up there (revocation is
// checked, not switched off); Windows then refuses it.
TEST_F(WineUpdateFlow, RevokedCertificateIsCheckedAgainstItsList) {
  forget_revocation_answers();
  TestServer list(TestServer::Scheme::Http, e2e_.crl_port());
  list.serve("/ca.crl", 200, read_file(e2e_.file("ca.crl")), "application/pkix-crl");
  TestServer server(TestServer::Scheme::Https, e2e_.port(), e2e_.certificates("revoked"));
  server.serve(MANIFEST_PATH, 200, UP_TO_DATE);
  const auto events = update_flow_events();
  EXPECT_GE(list.request_count("/ca.crl"), 1u) << "the revocation list was not asked for";
  if (events == std::vector<std::string>{"Checking", "UpToDate"}) {
    GTEST_SKIP() << "Wine 8 finds the certificate in the list (CRYPT_E_REVOKED) but marks only the chain context, "
                    "not the simple chain that libcurl's Schannel check reads, so the revoked certificate passes";
  }
  EXPECT_EQ(events, (std::vector<std::string>{"Checking",
                                              failure("error sending request for url (" + e2e_.manifest_url() + ")")}));
  EXPECT_EQ(server.request_count(MANIFEST_PATH), 0u);
}

// The current user's proxy settings, as Windows' Internet settings hold
// them, carry every update request; a bypassed host, a script's DIRECT and
// no settings at all go direct; a proxy variable of the environment keeps
// precedence.
TEST_F(WineUpdateFlow, UserProxySettingsCarryTheRequests) {
  ConnectProxy proxy;
  ConnectProxy environment_proxy;
  TestServer scripts(TestServer::Scheme::Http);
  const std::string tunnel = "localhost:" + std::to_string(e2e_.port());
  // Each script has an address of its own: WinHTTP keeps a script for a
  // minute.
  scripts.serve("/through.pac", 200,
                "function FindProxyForURL(url, host) { return host == 'localhost' ? 'PROXY " + proxy.address() +
                    "; DIRECT' : 'DIRECT'; }",
                "application/x-ns-proxy-autoconfig");
  scripts.serve("/direct.pac", 200, "function FindProxyForURL(url, host) { return 'DIRECT'; }",
                "application/x-ns-proxy-autoconfig");
  struct Case {
    std::string name;
    std::function<void()> settings;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    bool through_proxy;
    bool through_environment_proxy;
  };
  const std::vector<Case> cases = {
      {"fixed proxy", [&] { set_user_proxy(3, proxy.address(), "", ""); }, {}, true, false},
      {"per scheme", [&] { set_user_proxy(2, "http=127.0.0.1:9;https=" + proxy.address(), "", ""); }, {}, true, false},
      {"bypassed host", [&] { set_user_proxy(2, proxy.address(), "*.corp;localhost", ""); }, {}, false, false},
      {"bypassed as local", [&] { set_user_proxy(2, proxy.address(), "<local>", ""); }, {}, false, false},
      {"script", [&] { set_user_proxy(4, "", "", scripts.url("/through.pac")); }, {}, true, false},
      {"script says direct",
       [&] { set_user_proxy(6, proxy.address(), "", scripts.url("/direct.pac")); },
       {},
       false,
       false},
      {"nothing set", [&] { clear_user_proxy(); }, {}, false, false},
      {"environment first",
       [&] { set_user_proxy(2, proxy.address(), "", ""); },
       {{"https_proxy", environment_proxy.url()}},
       false,
       true},
  };
  for (const auto& c : cases) {
    c.settings();
    TestServer server(TestServer::Scheme::Https, e2e_.port(), e2e_.certificates("server"));
    server.serve(MANIFEST_PATH, 200, UP_TO_DATE);
    const auto proxied = proxy.targets().size();
    const auto environment_proxied = environment_proxy.targets().size();
    EXPECT_EQ(update_flow_events(c.environment), (std::vector<std::string>{"Checking", "UpToDate"})) << c.name;
    EXPECT_EQ(server.request_count(MANIFEST_PATH), 1u) << c.name;
    EXPECT_EQ(proxy.targets().size() - proxied, c.through_proxy ? 1u : 0u) << c.name;
    EXPECT_EQ(environment_proxy.targets().size() - environment_proxied, c.through_environment_proxy ? 1u : 0u)
        << c.name;
    if (c.through_proxy) {
      EXPECT_EQ(proxy.targets().back(), tunnel) << c.name;
    }
  }
}

}  // namespace
}  // namespace vesprin::test::wine
