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
// Then what goes wrong on a player's machine, each time with the local
// HTTPS server counting the installer's downloads: an installation moved to
// another folder, and two installations, each updating where it stands; the
// program held in use past the installer's wait, a release whose program
// does not start, and a package that msiexec refuses, each giving the old
// launcher back, told why, after one download. What a launcher was told is
// read from its process (its environment and current folder): Wine shows no
// status text to read, whose wording the native tests check.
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
#include "updater/signing/base64.hpp"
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
// The exit code of an installer that refused a file of another program.
constexpr int FOREIGN_FILE = 4;
constexpr const char* UNINSTALLER = "vesprin-launcher-uninstall.exe";
// The play button's fill, where the test clicks it.
constexpr Rgb PLAY_FILL{47, 118, 50};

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
// launcher: each one's values, and its key as "(key)".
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
      values["(key)"] = key;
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

// What the helper reads of the process that runs `program`: "cwd" and the
// update's variables that are set; empty when no process runs it.
std::map<std::string, std::string> launcher_process(const fs::path& program) {
  std::map<std::string, std::string> info;
  const auto result = run_windows(EndToEnd::get().helper(),
                                  {"process-info", windows_path(program), "VESPRIN_UPDATE_TO", "VESPRIN_UPDATE_FAILED",
                                   "VESPRIN_UPDATE_FOLDER", "VESPRIN_UPDATE_STARTED"});
  if (!result || result->exit_code != 0) return info;
  std::istringstream lines(result->standard_output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("cwd: ")) info["cwd"] = line.substr(5);
    if (const auto equals = line.find('='); equals != std::string::npos) {
      info[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return info;
}

long long seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
}

// `program` with one of its imported DLLs renamed to one that no system has:
// a release that does not start on the player's machine, as one built
// against a library missing there. Its version information and update key
// stay, so the release tool publishes it.
fs::path unstartable_copy(const fs::path& program, const fs::path& folder) {
  std::string bytes = read_file(program);
  // One the program loads at start: a DLL loaded when first called (the
  // certificate store, the proxy settings) would let it start.
  const std::string dll = "WS2_32.dll";
  const auto at = bytes.find(dll);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(bytes.find(dll, at + 1), std::string::npos);
  if (at != std::string::npos) bytes[at + dll.size() - 5] = 'X';  // WS2_3X.dll
  const fs::path copy = folder / program.filename();
  write_file(copy, bytes);
  return copy;
}

class WineInstallerCycle : public testing::Test {
 protected:
  void SetUp() override {
    clear_user_proxy();
    write_file(folder_ / "game" / "tools" / "launcher" / "versions.json",
               R"({"schema": 1, "versions": [{"id": "alpha-0.01", "name": "Alpha 0.01", "released": "2026-08-04",)"
               R"( "notes": "Prueba", "launch": "INICIAR-ALPHA-0.01.cmd"}]})"
               "\n");
    // The game's launch script notes what of the update's news reached it.
    write_file(folder_ / "game" / "INICIAR-ALPHA-0.01.cmd",
               "@echo played [%VESPRIN_UPDATE_TO%][%VESPRIN_UPDATE_FAILED%][%VESPRIN_UPDATE_FOLDER%]> \"" +
                   windows_path(played_) + "\"\r\n");
    write_file(folder_ / "mis notas (no borrar).txt", "Partida de Ana: turno 112\r\n");
    player_files_ = snapshot(folder_);
  }

  void TearDown() override {
    // Whatever a failed test left installed goes, so that the prefix stays
    // as the other tests expect it.
    for (auto& nsis : program_entries()) {
      if (!nsis["UninstallString"].ends_with(std::string(UNINSTALLER) + "\"")) continue;
      (void)run_command_line(nsis["QuietUninstallString"]);
      const fs::path program = linux_path(nsis["InstallLocation"]) / "vesprin-launcher.exe";
      (void)wait_until([&] { return !fs::exists(program); }, 60s);
      (void)run_windows("reg", {"delete", nsis["(key)"], "/f"});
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

  // The update server of a test: `latest` offers `installer`, served at its
  // path; counts the requests.
  struct UpdateServer {
    UpdateServer(const std::string& latest, const fs::path& installer_file, const std::string& bytes)
        : server(TestServer::Scheme::Https, EndToEnd::get().port(), EndToEnd::get().certificates("server")),
          installer_path("/vesprin-test/launcher/" + installer_file.filename().string()) {
      server.serve(MANIFEST_PATH, 200, latest);
      server.serve(installer_path, 200, bytes, "application/octet-stream");
    }
    [[nodiscard]] std::size_t downloads() const { return server.request_count(installer_path); }
    [[nodiscard]] std::size_t manifest_requests() const { return server.request_count(MANIFEST_PATH); }
    TestServer server;
    std::string installer_path;
  };

  // The launcher at `program`, started as a player starts it (from its
  // folder), finds the release, hands it to PowerShell and ends.
  void start_update(const fs::path& program) {
    ProgramOptions options;
    options.program = wine_run();
    options.arguments = {program.string()};
    options.working_directory = program.parent_path();
    options.environment = {{"VESPRIN_WINE_RECORD", windows_path(record_)}};
    auto launcher = display_.start(options);
    ASSERT_TRUE(launcher) << launcher.error().message;
    const auto code = (*launcher)->wait_for_exit(300s);
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 0) << (*launcher)->standard_error();
  }

  // The launcher at `program` is running again, started by the update, and
  // was told `failure` (empty: that the update worked) about `version`.
  // What it read is what it shows (the native tests check the wording).
  void expect_launcher_told(const fs::path& program, const std::string& version, const std::string& failure,
                            std::chrono::seconds limit) {
    std::map<std::string, std::string> told;
    ASSERT_TRUE(wait_until(
        [&] {
          told = launcher_process(program);
          return display_.has_window(TITLE) && !told.empty();
        },
        limit))
        << "no launcher runs from " << program << "; PowerShell was asked: " << read_file(record_);
    EXPECT_EQ(told["VESPRIN_UPDATE_TO"], version);
    EXPECT_EQ(told["VESPRIN_UPDATE_FAILED"], failure);
    // A launcher started by an update works in its own folder.
    EXPECT_EQ(told["cwd"], windows_path(program.parent_path()) + "\\");
  }

  // JUGAR, clicked in the launcher's window: the game's script runs, and the
  // update's variables do not reach it.
  void play() {
    auto window = display_.wait_for_window(TITLE, 60s);
    ASSERT_TRUE(window) << window.error().message;
    const auto geometry = display_.geometry(*window);
    ASSERT_TRUE(geometry) << geometry.error().message;
    const int x = geometry->x + 100;
    const int y = geometry->y + 400;
    ASSERT_TRUE(display_.wait_for_pixel(x, y, PLAY_FILL, 60s));
    ASSERT_TRUE(display_.click(x, y));
    ASSERT_TRUE(wait_until([&] { return !read_file(played_).empty(); }, 60s)) << "the game did not start";
    EXPECT_EQ(read_file(played_), "played [][][]\r\n");
    ASSERT_TRUE(wait_until([&] { return !display_.has_window(TITLE); }, 60s));
  }

  void close_launcher() {
    auto window = display_.wait_for_window(TITLE, 10s);
    ASSERT_TRUE(window) << window.error().message;
    ASSERT_TRUE(display_.close_window(*window));
    ASSERT_TRUE(wait_until([&] { return !display_.has_window(TITLE); }, 60s));
  }

  // The installed launcher, started as a player starts it, finds `next`,
  // updates through `format`'s installer and ends; the new version then
  // runs from the same path, told that the update worked, and finds itself
  // up to date.
  void update_through_the_launcher(const Published& next, const std::string& format,
                                   const std::optional<fs::path>& program = std::nullopt) {
    const fs::path launcher = program.value_or(installed());
    const auto started = std::chrono::steady_clock::now();
    const UpdateServer server(next.latest, next.installer, read_file(next.installer));
    const PowerShellStandIn powershell;
    start_update(launcher);
    EXPECT_EQ(server.downloads(), 1u);

    // The installer replaces the program and starts it again.
    const std::string new_program = read_file(next.program);
    ASSERT_TRUE(wait_until([&] { return read_file(launcher) == new_program; }, 180s))
        << "the program was not replaced; PowerShell was asked: " << read_file(record_);
    expect_launcher_told(launcher, next.version, "", 180s);
    // Its own update check reaches the server (the third manifest request)
    // and finds nothing newer: no further request, no second download.
    ASSERT_TRUE(wait_until([&] { return server.manifest_requests() >= 3; }, 120s));
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(server.manifest_requests(), 3u);
    EXPECT_EQ(server.downloads(), 1u);
    EXPECT_TRUE(display_.has_window(TITLE));
    EXPECT_EQ(windows_file_version(launcher), next.version + " " + next.version + ".0");
    std::printf("[ row      ] %s update, worked: %lld s, %zu download(s)\n", format.c_str(), seconds_since(started),
                server.downloads());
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

    close_launcher();
  }

  const TempDir root_dir_{"vesprin-wine-installers-"};
  // A player's folder: spaces and parentheses in its path.
  const fs::path folder_ = root_dir_.path() / "Juegos de Ana (Vesprin)" / "Vesprin Accord 1815";
  const fs::path record_ = root_dir_.path() / "powershell-record.txt";
  const fs::path played_ = root_dir_.path() / "played.txt";
  const EndToEnd& e2e_ = EndToEnd::get();
  const std::string version_ = e2e_.launcher_version();
  const std::string next_version_ = e2e_.next_launcher_version();
  std::map<std::string, std::string> player_files_;
  std::optional<fs::path> last_package_;
  Xvfb display_;
};

TEST_F(WineInstallerCycle, InstallerProgramInstallsUpdatesAndUninstalls) {
  // Another program's uninstaller in the chosen folder is none of the
  // installer's business: it stays through install, update and uninstall.
  fs::copy_file(e2e_.helper(), folder_ / "uninstall.exe");
  player_files_ = snapshot(folder_);
  const auto started = std::chrono::steady_clock::now();
  const Published first = publish(root_dir_.path() / "release-1", e2e_.launcher(), version_, "nsis");
  ASSERT_FALSE(first.latest.empty());
  install_silently(first, "nsis");
  EXPECT_TRUE(read_file(installed()) == read_file(first.program)) << "the installed program is not the published one";
  expect_player_files_kept({"vesprin-launcher.exe", UNINSTALLER});
  auto values = entry();
  EXPECT_EQ(values["DisplayVersion"], version_);
  EXPECT_EQ(values["Publisher"], "Vesprin Accord 1815 team");
  EXPECT_EQ(values["InstallLocation"], windows_path(folder_));
  EXPECT_EQ(values["DisplayIcon"], windows_path(installed()) + ",0");
  EXPECT_EQ(values["UninstallString"], "\"" + windows_path(folder_ / UNINSTALLER) + "\"");
  EXPECT_EQ(values["QuietUninstallString"], "\"" + windows_path(folder_ / UNINSTALLER) + "\" /S");
  EXPECT_NE(values["EstimatedSize"], "0x0");
  EXPECT_TRUE(fs::exists(start_menu_shortcut())) << start_menu_shortcut();
  // The uninstaller was signed before it was packed.
  const auto verified = run_captured("osslsigncode", {"verify", "-CAfile", e2e_.file("code-signing-ca.pem").string(),
                                                      "-in", (folder_ / UNINSTALLER).string()});
  EXPECT_TRUE(verified && verified->exit_code == 0) << (verified ? verified->standard_output : "");

  const Published next = publish(root_dir_.path() / "release-2", e2e_.next_launcher(), next_version_, "nsis",
                                 first.folder / "latest.json");
  ASSERT_FALSE(next.latest.empty());
  update_through_the_launcher(next, "nsis");
  EXPECT_EQ(entry()["DisplayVersion"], next_version_);
  EXPECT_EQ(entry()["InstallLocation"], windows_path(folder_));
  expect_player_files_kept({"vesprin-launcher.exe", UNINSTALLER});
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
  ASSERT_TRUE(wait_until([&] { return !fs::exists(installed()) && !fs::exists(folder_ / UNINSTALLER); }, 120s));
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
  // A major upgrade: the one entry names the new version. Its quiet
  // uninstall command goes into the per-user product's key, where Windows
  // keeps a per-user package's entry (Wine makes the entry under HKLM).
  EXPECT_EQ(entry()["DisplayVersion"], next_version_);
  const std::string code = entry()["(key)"].substr(entry()["(key)"].rfind('\\') + 1);
  EXPECT_EQ(
      registry_values("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + code)["QuietUninstallString"],
      "MsiExec.exe /x " + code + " /qn");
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

// The player moved the game folder after installing: the entry names a
// folder that is gone. The launcher started from the new folder updates
// there, and the entry follows it.
TEST_F(WineInstallerCycle, MovedInstallationUpdatesInPlace) {
  const Published first = publish(root_dir_.path() / "release-1", e2e_.launcher(), version_, "nsis");
  ASSERT_FALSE(first.latest.empty());
  install_silently(first, "nsis");
  const fs::path moved = root_dir_.path() / "Otra carpeta" / "Vesprin Accord 1815";
  fs::create_directories(moved.parent_path());
  fs::rename(folder_, moved);
  const Published next = publish(root_dir_.path() / "release-2", e2e_.next_launcher(), next_version_, "nsis",
                                 first.folder / "latest.json");
  ASSERT_FALSE(next.latest.empty());
  update_through_the_launcher(next, "nsis", moved / "vesprin-launcher.exe");
  EXPECT_FALSE(fs::exists(folder_)) << "the update went to the folder the entry named";
  const auto values = entry();
  EXPECT_EQ(values.at("InstallLocation"), windows_path(moved));
  EXPECT_EQ(values.at("DisplayVersion"), next_version_);
  EXPECT_TRUE(fs::exists(moved / UNINSTALLER));
}

// Two copies of the game, each with its launcher: each updates where it
// stands and keeps an entry of its own.
TEST_F(WineInstallerCycle, TwoInstallationsEachUpdateInPlace) {
  const Published first = publish(root_dir_.path() / "release-1", e2e_.launcher(), version_, "nsis");
  ASSERT_FALSE(first.latest.empty());
  const fs::path second = root_dir_.path() / "Copia (2)" / "Vesprin Accord 1815";
  install_silently(first, "nsis");
  const auto made = run_installer_program(first.installer, second);
  ASSERT_TRUE(made && made->exit_code == 0);
  ASSERT_EQ(program_entries().size(), 2u) << testing::PrintToString(program_entries());
  const Published next = publish(root_dir_.path() / "release-2", e2e_.next_launcher(), next_version_, "nsis",
                                 first.folder / "latest.json");
  ASSERT_FALSE(next.latest.empty());

  update_through_the_launcher(next, "nsis", second / "vesprin-launcher.exe");
  EXPECT_TRUE(read_file(installed()) == read_file(first.program)) << "the other installation changed";
  update_through_the_launcher(next, "nsis", installed());
  std::map<std::string, std::string> versions;
  for (auto& values : program_entries()) versions[values["InstallLocation"]] = values["DisplayVersion"];
  EXPECT_EQ(versions, (std::map<std::string, std::string>{{windows_path(folder_), next_version_},
                                                          {windows_path(second), next_version_}}));
}

// A first install into a folder that holds a vesprin-launcher.exe of
// another program changes nothing and says why.
TEST_F(WineInstallerCycle, FirstInstallOverAnotherProgramsFileRefuses) {
  fs::copy_file(e2e_.helper(), installed());
  player_files_ = snapshot(folder_);
  const Published first = publish(root_dir_.path() / "release-1", e2e_.launcher(), version_, "nsis");
  ASSERT_FALSE(first.latest.empty());
  const auto refused = run_installer_program(first.installer, folder_);
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_EQ(refused->exit_code, FOREIGN_FILE);
  expect_player_files_kept({});
  EXPECT_TRUE(program_entries().empty()) << testing::PrintToString(program_entries());
}

// Something holds the program file past the installer's 30 s (as a
// scanner may): the installer changes nothing and starts the launcher that
// is there again, told why; that launcher makes no update attempt, and
// JUGAR works from it.
TEST_F(WineInstallerCycle, ProgramHeldPastTheWaitGivesTheOldLauncherBack) {
  const Published first = publish(root_dir_.path() / "release-1", e2e_.launcher(), version_, "nsis");
  ASSERT_FALSE(first.latest.empty());
  install_silently(first, "nsis");
  const Published next = publish(root_dir_.path() / "release-2", e2e_.next_launcher(), next_version_, "nsis",
                                 first.folder / "latest.json");
  ASSERT_FALSE(next.latest.empty());
  const UpdateServer server(next.latest, next.installer, read_file(next.installer));
  const PowerShellStandIn powershell;
  const fs::path marker = root_dir_.path() / "held";
  ProgramOptions hold;
  hold.program = wine_run();
  hold.arguments = {e2e_.helper().string(), "hold-file", windows_path(installed()), "50",
                    windows_path(marker),   "share-read"};
  auto holder = start_program(hold);
  ASSERT_TRUE(holder) << holder.error().message;
  ASSERT_TRUE(wait_until([&] { return fs::exists(marker); }, 60s)) << (*holder)->standard_error();

  const auto started = std::chrono::steady_clock::now();
  start_update(installed());
  expect_launcher_told(installed(), next_version_, "in-use", 60s);
  const long long back_after = seconds_since(started);
  EXPECT_LE(back_after, 40) << "the old launcher came back after " << back_after << " s";
  EXPECT_TRUE(read_file(installed()) == read_file(first.program));
  EXPECT_EQ(entry()["DisplayVersion"], version_);
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(server.manifest_requests(), 2u) << "the launcher given back checked for updates again";
  EXPECT_EQ(server.downloads(), 1u);
  play();
  std::printf("[ row      ] program held in use: old launcher back after %lld s, %zu download(s)\n", back_after,
              server.downloads());
}

// A release whose program does not start here (a library it needs is
// missing): the installer ends it, puts the previous program back, starts
// that one told why, and the entry keeps naming the version that runs.
TEST_F(WineInstallerCycle, ReleaseThatDoesNotStartRollsBack) {
  const Published first = publish(root_dir_.path() / "release-1", e2e_.launcher(), version_, "nsis");
  ASSERT_FALSE(first.latest.empty());
  install_silently(first, "nsis");
  fs::create_directories(root_dir_.path() / "broken");
  const fs::path broken = unstartable_copy(e2e_.next_launcher(), root_dir_.path() / "broken");
  const Published next =
      publish(root_dir_.path() / "release-2", broken, next_version_, "nsis", first.folder / "latest.json");
  ASSERT_FALSE(next.latest.empty());
  const UpdateServer server(next.latest, next.installer, read_file(next.installer));
  const PowerShellStandIn powershell;

  const auto started = std::chrono::steady_clock::now();
  start_update(installed());
  expect_launcher_told(installed(), next_version_, "no-start", 120s);
  const long long back_after = seconds_since(started);
  EXPECT_TRUE(read_file(installed()) == read_file(first.program)) << "the previous program is not back";
  EXPECT_FALSE(fs::exists(folder_ / "vesprin-launcher.exe.old"));
  EXPECT_FALSE(fs::exists(folder_ / "vesprin-launcher.exe.new"));
  EXPECT_EQ(entry()["DisplayVersion"], version_);
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(server.manifest_requests(), 2u);
  EXPECT_EQ(server.downloads(), 1u);
  close_launcher();
  std::printf("[ row      ] release that does not start: previous launcher back after %lld s, %zu download(s)\n",
              back_after, server.downloads());
}

// The Windows Installer refuses the package: the launcher PowerShell starts
// again afterwards is the old one, which learns from the version it was to
// install that the update failed, and does not try again. Watched for 90 s.
TEST_F(WineInstallerCycle, PackageTheWindowsInstallerRefusesGivesTheOldLauncherBack) {
  const Published first = publish(root_dir_.path() / "release-1", e2e_.launcher(), version_, "wix");
  ASSERT_FALSE(first.latest.empty());
  install_silently(first, "wix");
  const Published next =
      publish(root_dir_.path() / "release-2", e2e_.next_launcher(), next_version_, "wix", first.folder / "latest.json");
  ASSERT_FALSE(next.latest.empty());
  // The package cut short after its header, signed for this release as the
  // release tool signs: verified, written and handed to msiexec, which
  // cannot open it.
  const fs::path refused = root_dir_.path() / "broken" / next.installer.filename();
  write_file(refused, read_file(next.installer).substr(0, 4096));
  const fs::path signature = refused.string() + ".minisig";
  const std::string comment =
      "timestamp:1767225600\tfile:" + refused.filename().string() + "\tversion:" + next_version_ + "\tformat:wix";
  const auto signed_now = run_captured("minisign", {"-S", "-s", e2e_.file("update.sec").string(), "-m",
                                                    refused.string(), "-x", signature.string(), "-t", comment});
  ASSERT_TRUE(signed_now && signed_now->exit_code == 0) << (signed_now ? signed_now->standard_error : "");
  std::string latest = next.latest;
  const std::string key = "\"signature\": \"";
  const auto at = latest.find(key);
  ASSERT_NE(at, std::string::npos) << latest;
  const auto end = latest.find('"', at + key.size());
  latest.replace(at + key.size(), end - at - key.size(), updater::base64::encode(read_file(signature)));
  const UpdateServer server(latest, next.installer, read_file(refused));
  const PowerShellStandIn powershell;

  const auto started = std::chrono::steady_clock::now();
  start_update(installed());
  expect_launcher_told(installed(), next_version_, "", 90s);
  const long long back_after = seconds_since(started);
  EXPECT_TRUE(read_file(record_).find("installer exit code: 0\n") == std::string::npos) << read_file(record_);
  EXPECT_TRUE(read_file(installed()) == read_file(first.program));
  const auto remaining = 90s - (std::chrono::steady_clock::now() - started);
  if (remaining > 0s) std::this_thread::sleep_for(remaining);
  EXPECT_TRUE(display_.has_window(TITLE));
  EXPECT_EQ(server.manifest_requests(), 2u);
  EXPECT_EQ(server.downloads(), 1u);
  close_launcher();
  std::printf("[ row      ] package msiexec refuses: old launcher back after %lld s, %zu download(s) in %lld s\n",
              back_after, server.downloads(), seconds_since(started));
}

}  // namespace
}  // namespace vesprin::test::wine
