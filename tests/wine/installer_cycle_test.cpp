// The launcher's whole release cycle under Wine, driven from Linux: a
// player's folder (a path with spaces and parentheses) that holds the game
// and a file of the player's; the launcher installed there with its own
// installer, published with tools/vesprin-release; the next version
// published on a local HTTPS server; the installed launcher updating itself
// through PowerShell (the helper stands in for it) and the installer; the
// new version running from the same path and finding itself up to date;
// then the uninstaller. Once with the installer program (NSIS, Authenticode
// signed with the test code-signing certificate) and once with the Windows
// Installer package (WiX, through Wine's msiexec). The game folder and the
// player's file stay byte for byte as they were throughout.
//
// The launchers are the end-to-end ones (tests/wine/windows_e2e.cmake): the
// shipped version and the next minor version, both asking the local server
// and trusting the test CA and minisign key, so they are published as a
// test release.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/captured_run.hpp"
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
constexpr const char* TITLE = "Vesprin Accord 1815";
constexpr const char* PRODUCT = "Vesprin Accord 1815";
constexpr const char* UNINSTALL_KEY =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VesprinAccord1815Launcher";
// The exit code of an installer that found the program in use.
constexpr int PROGRAM_IN_USE = 3;

// A release made with the release tool: its output folder.
struct Published {
  std::string version;
  fs::path folder;
  fs::path installer;  // the one latest.json offers
  fs::path program;    // the program as packed
  std::string latest;  // latest.json
};

std::string installer_name(const std::string& version, const std::string& format) {
  return format == "nsis" ? "VesprinLauncherSetup-" + version + ".exe" : "VesprinLauncher-" + version + ".msi";
}

std::string installer_url(const std::string& version, const std::string& format) {
  return "https://localhost:" + std::to_string(EndToEnd::get().port()) + "/vesprin-test/launcher/" +
         installer_name(version, format);
}

Published publish(const fs::path& folder, const fs::path& program, const std::string& version,
                  const std::string& format, const std::optional<fs::path>& previous = std::nullopt) {
  const auto& e2e = EndToEnd::get();
  std::vector<std::string> arguments{"--version", version, "--format", format, "--url", installer_url(version, format),
                                     "-s", e2e.file("update.sec").string(), "-p", e2e.file("update.pub").string(),
                                     "--program", program.string(), "-o", folder.string(), "--release-check",
                                     VESPRIN_RELEASE_CHECK,
                                     // They ask the local server and trust the test CA.
                                     "--test-release"};
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  if (format == "nsis") {
    arguments.insert(arguments.end(), {"--authenticode-pkcs12", e2e.file("code-signing.p12").string()});
    environment.emplace_back("VESPRIN_AUTHENTICODE_PASSWORD", "wine-e2e");
  }
  if (previous) arguments.insert(arguments.end(), {"--previous", previous->string()});
  const auto released =
      run_captured((fs::path(VESPRIN_SOURCE_DIR) / "tools" / "vesprin-release").string(), arguments, {}, environment);
  if (!released || released->exit_code != 0) {
    ADD_FAILURE() << "the release tool failed: " << (released ? released->standard_error : released.error().message);
    return {};
  }
  return {version, folder, folder / installer_name(version, format), folder / ("vesprin-launcher-" + version + ".exe"),
          read_file(folder / "latest.json")};
}

// Every file under `folder` with its bytes, by relative path.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
  }
  return files;
}

// `reg query` of one key: its values' texts by name.
std::map<std::string, std::string> registry_values(const std::string& key) {
  std::map<std::string, std::string> values;
  const auto result = run_windows("reg", {"query", key});
  if (!result || result->exit_code != 0) return values;
  std::string line;
  std::istringstream lines(result->standard_output);
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "    Name    REG_SZ    value"
    const auto type = line.find("    REG_");
    if (!line.starts_with("    ") || type == std::string::npos) continue;
    const auto value = line.find("    ", type + 4);
    values[line.substr(4, type - 4)] = value == std::string::npos ? "" : line.substr(value + 4);
  }
  return values;
}

// The entries in the list of installed programs (both hives) that name the
// launcher: each one's values.
std::vector<std::map<std::string, std::string>> program_entries() {
  std::vector<std::map<std::string, std::string>> entries;
  for (const char* hive : {"HKCU", "HKLM"}) {
    const std::string root = std::string(hive) + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    const auto listing = run_windows("reg", {"query", root});
    if (!listing) continue;
    std::istringstream lines(listing->standard_output);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.starts_with("HKEY_") || line.find("\\Uninstall\\") == std::string::npos) continue;
      const std::string key = std::string(hive) + line.substr(line.find('\\'));
      auto values = registry_values(key);
      if (values["DisplayName"] == PRODUCT) entries.push_back(std::move(values));
    }
  }
  return entries;
}

// The shortcut in the current user's Start menu.
fs::path start_menu_shortcut() {
  for (const auto& user : fs::directory_iterator(prefix() / "drive_c" / "users")) {
    if (user.path().filename() == "Public") continue;
    return user.path() / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
           (std::string(PRODUCT) + ".lnk");
  }
  return {};
}

// Runs a whole Windows command line as it stands, to its end.
Expected<platform::ProcessOutput> run_command_line(const std::string& line) {
  return run_windows(EndToEnd::get().helper(), {"run-command-line", line});
}

// An installer program run silently, as a publisher or a player runs it:
// "/D=" unquoted and last.
Expected<platform::ProcessOutput> run_installer_program(const fs::path& installer,
                                                        const std::optional<fs::path>& folder = std::nullopt) {
  std::string line = "\"" + windows_path(installer) + "\" /S";
  if (folder) line += " /D=" + windows_path(*folder);
  return run_command_line(line);
}

// "0.2.0 0.2.0.0": the program's version information as Windows reads it.
std::string windows_file_version(const fs::path& program) {
  const auto result = run_windows(EndToEnd::get().helper(), {"file-version", windows_path(program)});
  if (!result || result->exit_code != 0) return "(none)";
  std::string text = result->standard_output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class WineInstallerCycle : public testing::Test {
 protected:
  void SetUp() override {
    clear_user_proxy();
    write_file(folder_ / "game" / "tools" / "launcher" / "versions.json",
               R"({"schema": 1, "versions": [{"id": "alpha-0.01", "name": "Alpha 0.01", "released": "2026-08-04",)"
               R"( "notes": "Prueba", "launch": "INICIAR-ALPHA-0.01.cmd"}]})"
               "\n");
    write_file(folder_ / "game" / "INICIAR-ALPHA-0.01.cmd", "@echo off\r\nstart \"\" vesprin-desktop.exe\r\n");
    write_file(folder_ / "mis notas (no borrar).txt", "Partida de Ana: turno 112\r\n");
    player_files_ = snapshot(folder_);
  }

  void TearDown() override {
    // Whatever a failed test left installed goes, so that the prefix stays
    // as the other tests expect it.
    auto nsis = registry_values(UNINSTALL_KEY);
    if (nsis.contains("QuietUninstallString")) {
      (void)run_command_line(nsis["QuietUninstallString"]);
      const fs::path program = linux_path(nsis["InstallLocation"]) / "vesprin-launcher.exe";
      (void)wait_until([&] { return !fs::exists(program); }, 60s);
      (void)run_windows("reg", {"delete", UNINSTALL_KEY, "/f"});
    }
    if (last_package_) (void)run_windows("msiexec", {"/x", windows_path(*last_package_), "/qn"});
    std::error_code ignored;
    fs::remove(start_menu_shortcut(), ignored);
  }

  // The program as installed in the player's folder.
  [[nodiscard]] fs::path installed() const { return folder_ / "vesprin-launcher.exe"; }

  // The player's files, byte for byte as before, and beside them exactly
  // `ours`.
  void expect_player_files_kept(const std::vector<std::string>& ours) const {
    auto files = snapshot(folder_);
    for (const auto& name : ours) {
      EXPECT_EQ(files.erase(name), 1u) << name << " is not installed";
    }
    EXPECT_TRUE(files == player_files_) << "the player's files changed: " << testing::PrintToString(files);
  }

  void install_silently(const Published& release, const std::string& format) {
    const auto installed_now = format == "nsis" ? run_installer_program(release.installer, folder_)
                                                : run_windows("msiexec", {"/i", windows_path(release.installer), "/qn",
                                                                          "INSTALLFOLDER=" + windows_path(folder_)});
    ASSERT_TRUE(installed_now) << installed_now.error().message;
    ASSERT_EQ(installed_now->exit_code, 0) << installed_now->standard_error;
    if (format == "wix") last_package_ = release.installer;
  }

  // The entry of the installed launcher (exactly one).
  [[nodiscard]] std::map<std::string, std::string> entry() const {
    const auto entries = program_entries();
    EXPECT_EQ(entries.size(), 1u) << testing::PrintToString(entries);
    return entries.empty() ? std::map<std::string, std::string>{} : entries.front();
  }

  // The installed launcher, started as a player starts it, finds `next`,
  // updates through `format`'s installer and ends; the new version then
  // runs from the same path and finds itself up to date.
  void update_through_the_launcher(const Published& next, const std::string& format) {
    TestServer server(TestServer::Scheme::Https, EndToEnd::get().port(), EndToEnd::get().certificates("server"));
    const std::string installer_path = "/vesprin-test/launcher/" + next.installer.filename().string();
    server.serve(MANIFEST_PATH, 200, next.latest);
    server.serve(installer_path, 200, read_file(next.installer), "application/octet-stream");
    const PowerShellStandIn powershell;

    ProgramOptions options;
    options.program = wine_run();
    options.arguments = {installed().string()};
    options.working_directory = folder_;
    options.environment = {{"VESPRIN_WINE_RECORD", windows_path(record_)}};
    auto launcher = display_.start(options);
    ASSERT_TRUE(launcher) << launcher.error().message;
    const auto code = (*launcher)->wait_for_exit(300s);
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 0) << (*launcher)->standard_error();
    EXPECT_EQ(server.request_count(installer_path), 1u);

    // The installer replaces the program and starts it again.
    const std::string new_program = read_file(next.program);
    ASSERT_TRUE(wait_until([&] { return read_file(installed()) == new_program; }, 180s))
        << "the program was not replaced; PowerShell was asked: " << read_file(record_);
    auto window = display_.wait_for_window(TITLE, 180s);
    ASSERT_TRUE(window) << window.error().message << "\nPowerShell was asked: " << read_file(record_);
    // Its own update check reaches the server (the third manifest request)
    // and finds nothing newer: no further request, no second download.
    ASSERT_TRUE(wait_until([&] { return server.request_count(MANIFEST_PATH) >= 3; }, 120s));
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(server.request_count(MANIFEST_PATH), 3u);
    EXPECT_EQ(server.request_count(installer_path), 1u);
    EXPECT_TRUE(display_.has_window(TITLE));
    EXPECT_EQ(windows_file_version(installed()), next.version + " " + next.version + ".0");
    // PowerShell was asked as the launcher asks it for this format: the
    // installer program passive and restarting it, or the Windows Installer
    // waited for (it succeeded) and the launcher started after it.
    // (The stand-in notes its current folder after the arguments.)
    const std::string asked = read_file(record_);
    if (format == "nsis") {
      EXPECT_NE(asked.find("\n/P, /R\ncwd: "), std::string::npos) << asked;
      EXPECT_TRUE(asked.ends_with("\nstarted\n")) << asked;
    } else {
      EXPECT_TRUE(asked.ends_with("\ninstaller exit code: 0\nstarted\n")) << asked;
    }

    ASSERT_TRUE(display_.close_window(*window));
    ASSERT_TRUE(wait_until([&] { return !display_.has_window(TITLE); }, 60s));
  }

  const TempDir root_dir_{"vesprin-wine-installers-"};
  // A player's folder: spaces and parentheses in its path.
  const fs::path folder_ = root_dir_.path() / "Juegos de Ana (Vesprin)" / "Vesprin Accord 1815";
  const fs::path record_ = root_dir_.path() / "powershell-record.txt";
  const EndToEnd& e2e_ = EndToEnd::get();
  const std::string version_ = e2e_.launcher_version();
  const std::string next_version_ = e2e_.next_launcher_version();
  std::map<std::string, std::string> player_files_;
  std::optional<fs::path> last_package_;
  Xvfb display_;
};

TEST_F(WineInstallerCycle, InstallerProgramInstallsUpdatesAndUninstalls) {
  const auto started = std::chrono::steady_clock::now();
  const Published first = publish(root_dir_.path() / "release-1", e2e_.launcher(), version_, "nsis");
  ASSERT_FALSE(first.latest.empty());
  install_silently(first, "nsis");
  EXPECT_TRUE(read_file(installed()) == read_file(first.program)) << "the installed program is not the published one";
  expect_player_files_kept({"vesprin-launcher.exe", "uninstall.exe"});
  auto values = entry();
  EXPECT_EQ(values["DisplayVersion"], version_);
  EXPECT_EQ(values["Publisher"], "Vesprin Accord 1815 team");
  EXPECT_EQ(values["InstallLocation"], windows_path(folder_));
  EXPECT_EQ(values["DisplayIcon"], windows_path(installed()) + ",0");
  EXPECT_EQ(values["UninstallString"], "\"" + windows_path(folder_ / "uninstall.exe") + "\"");
  EXPECT_EQ(values["QuietUninstallString"], "\"" + windows_path(folder_ / "uninstall.exe") + "\" /S");
  EXPECT_NE(values["EstimatedSize"], "0x0");
  EXPECT_TRUE(fs::exists(start_menu_shortcut())) << start_menu_shortcut();
  // The uninstaller was signed before it was packed.
  const auto verified = run_captured("osslsigncode", {"verify", "-CAfile", e2e_.file("code-signing-ca.pem").string(),
                                                      "-in", (folder_ / "uninstall.exe").string()});
  EXPECT_TRUE(verified && verified->exit_code == 0) << (verified ? verified->standard_output : "");

  const Published next = publish(root_dir_.path() / "release-2", e2e_.next_launcher(), next_version_, "nsis",
                                 first.folder / "latest.json");
  ASSERT_FALSE(next.latest.empty());
  update_through_the_launcher(next, "nsis");
  EXPECT_EQ(entry()["DisplayVersion"], next_version_);
  EXPECT_EQ(entry()["InstallLocation"], windows_path(folder_));
  expect_player_files_kept({"vesprin-launcher.exe", "uninstall.exe"});
  std::printf("installer program cycle, install to update: %lld s; installer %ju bytes\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()),
              static_cast<std::uintmax_t>(fs::file_size(next.installer)));

  // The uninstaller the entry names, run quietly, removes its own files,
  // the shortcut and the entry, and nothing else.
  const auto uninstalled = run_command_line(registry_values(UNINSTALL_KEY)["QuietUninstallString"]);
  ASSERT_TRUE(uninstalled) << uninstalled.error().message;
  EXPECT_EQ(uninstalled->exit_code, 0);
  // It goes on as a copy of itself in the temporary folder.
  ASSERT_TRUE(wait_until([&] { return !fs::exists(installed()) && !fs::exists(folder_ / "uninstall.exe"); }, 120s));
  ASSERT_TRUE(wait_until([&] { return program_entries().empty(); }, 60s));
  EXPECT_FALSE(fs::exists(start_menu_shortcut()));
  expect_player_files_kept({});
}

TEST_F(WineInstallerCycle, WindowsInstallerPackageInstallsUpdatesAndUninstalls) {
  const auto started = std::chrono::steady_clock::now();
  const Published first = publish(root_dir_.path() / "release-1", e2e_.launcher(), version_, "wix");
  ASSERT_FALSE(first.latest.empty());
  install_silently(first, "wix");
  EXPECT_TRUE(read_file(installed()) == read_file(first.program)) << "the installed program is not the published one";
  expect_player_files_kept({"vesprin-launcher.exe"});
  auto values = entry();
  EXPECT_EQ(values["DisplayVersion"], version_);
  EXPECT_EQ(values["Publisher"], "Vesprin Accord 1815 team");
  EXPECT_TRUE(fs::exists(start_menu_shortcut())) << start_menu_shortcut();

  const Published next =
      publish(root_dir_.path() / "release-2", e2e_.next_launcher(), next_version_, "wix", first.folder / "latest.json");
  ASSERT_FALSE(next.latest.empty());
  update_through_the_launcher(next, "wix");
  last_package_ = next.installer;
  // A major upgrade: the one entry names the new version.
  EXPECT_EQ(entry()["DisplayVersion"], next_version_);
  expect_player_files_kept({"vesprin-launcher.exe"});
  std::printf("Windows Installer cycle, install to update: %lld s; package %ju bytes\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()),
              static_cast<std::uintmax_t>(fs::file_size(next.installer)));

  const auto uninstalled = run_windows("msiexec", {"/x", windows_path(next.installer), "/qn"});
  ASSERT_TRUE(uninstalled) << uninstalled.error().message;
  EXPECT_EQ(uninstalled->exit_code, 0) << uninstalled->standard_error;
  last_package_.reset();
  EXPECT_FALSE(fs::exists(installed()));
  EXPECT_TRUE(program_entries().empty()) << testing::PrintToString(program_entries());
  EXPECT_FALSE(fs::exists(start_menu_shortcut()));
  expect_player_files_kept({});
}

// An installer that finds the program still in use after its 30 seconds
// fails with its exit code and leaves the installation as it was. The
// first install goes to the default folder, the update to the existing
// installation's folder, found from its entry.
TEST_F(WineInstallerCycle, ProgramInUseFailsAndChangesNothing) {
  const Published first = publish(root_dir_.path() / "release-1", e2e_.launcher(), version_, "nsis");
  ASSERT_FALSE(first.latest.empty());
  const auto made = run_installer_program(first.installer);
  ASSERT_TRUE(made && made->exit_code == 0);
  const std::string location = registry_values(UNINSTALL_KEY)["InstallLocation"];
  EXPECT_TRUE(location.ends_with("\\AppData\\Local\\Programs\\Vesprin Accord 1815")) << location;
  const fs::path folder = linux_path(location);
  const auto before = snapshot(folder);
  ASSERT_EQ(before.size(), 2u) << testing::PrintToString(before);

  const Published next = publish(root_dir_.path() / "release-2", e2e_.next_launcher(), next_version_, "nsis");
  ASSERT_FALSE(next.latest.empty());
  const fs::path marker = root_dir_.path() / "held";
  ProgramOptions hold;
  hold.program = wine_run();
  hold.arguments = {e2e_.helper().string(), "hold-file", windows_path(folder / "vesprin-launcher.exe"), "40",
                    windows_path(marker)};
  auto holder = start_program(hold);
  ASSERT_TRUE(holder) << holder.error().message;
  ASSERT_TRUE(wait_until([&] { return fs::exists(marker); }, 60s)) << (*holder)->standard_error();

  const auto started = std::chrono::steady_clock::now();
  const auto updated = run_installer_program(next.installer);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->exit_code, PROGRAM_IN_USE);
  EXPECT_GE(waited, 29s);
  EXPECT_TRUE(snapshot(folder) == before) << "the installation changed";
  EXPECT_EQ(registry_values(UNINSTALL_KEY)["DisplayVersion"], version_);

  ASSERT_TRUE((*holder)->wait_for_exit(120s));
  const auto uninstalled = run_command_line(registry_values(UNINSTALL_KEY)["QuietUninstallString"]);
  ASSERT_TRUE(uninstalled && uninstalled->exit_code == 0);
  ASSERT_TRUE(wait_until([&] { return !fs::exists(folder); }, 120s)) << "the emptied folder stays";
}

}  // namespace
}  // namespace vesprin::test::wine
