// What the Linux programs that drive the Windows build under Wine share:
// where the Windows programs and the test material are, Wine with the
// build's prefix, paths between the two systems, the Windows helper
// (tests/wine/helper/main.cpp) and the prefix's PowerShell stand-in.
//
// tools/run-windows-tests.sh names the pieces in the environment:
//   VESPRIN_WINDOWS_LAUNCHER  the shipped vesprin-launcher.exe
//   VESPRIN_WINE_RUN          the build's Wine runner (cmake/wine-run.sh.in)
//   VESPRIN_WINE_E2E_DIR      the Windows build's wine-e2e/ folder
//                             (tests/wine/windows_e2e.cmake)
//   WINEPREFIX                the prefix both use
// A missing one throws std::runtime_error naming it.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "platform/process.hpp"
#include "support/https_server.hpp"

namespace vesprin::test::wine {

// The value of a variable that tools/run-windows-tests.sh sets.
[[nodiscard]] std::string required_environment(const char* name);

// The Windows build's end-to-end material (wine-e2e/e2e.txt and the files
// beside it).
class EndToEnd {
 public:
  static const EndToEnd& get();

  [[nodiscard]] std::filesystem::path file(const std::string& name) const { return dir_ / name; }
  [[nodiscard]] std::filesystem::path launcher() const { return entry("launcher"); }
  [[nodiscard]] std::filesystem::path offline_launcher() const { return entry("offline_launcher"); }
  [[nodiscard]] std::filesystem::path helper() const { return entry("helper"); }
  [[nodiscard]] std::filesystem::path planted_dll() const { return entry("planted_dll"); }
  // The end-to-end launcher's version, and the next minor version's
  // launcher (same settings) for the installers' update cycles.
  [[nodiscard]] std::string launcher_version() const { return entry("launcher_version"); }
  [[nodiscard]] std::filesystem::path next_launcher() const { return entry("next_launcher"); }
  [[nodiscard]] std::string next_launcher_version() const { return entry("next_launcher_version"); }
  [[nodiscard]] int port() const { return std::stoi(entry("port")); }
  [[nodiscard]] int crl_port() const { return std::stoi(entry("crl_port")); }
  // The update endpoint the end-to-end launcher asks.
  [[nodiscard]] std::string manifest_url() const;
  // A certificate set of this folder: "<name>.pem" and "<name>.key",
  // trusting ca.pem.
  [[nodiscard]] TestCertificates certificates(const std::string& name) const;

 private:
  EndToEnd();
  [[nodiscard]] std::string entry(const std::string& key) const;

  std::filesystem::path dir_;
  std::map<std::string, std::string> entries_;
};

[[nodiscard]] std::filesystem::path wine_run();
[[nodiscard]] std::filesystem::path prefix();

// "Z:\..." for a Linux path, as Windows programs under Wine name it.
[[nodiscard]] std::string windows_path(const std::filesystem::path& path);
// The Linux path of a Windows path on drive C: (the prefix's drive_c) or
// Z: (the root).
[[nodiscard]] std::filesystem::path linux_path(const std::string& windows);

// Runs a Windows program to its end under Wine, without a display; the
// environment changes apply to Wine and reach the program.
[[nodiscard]] Expected<platform::ProcessOutput> run_windows(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    std::vector<std::pair<std::string, std::optional<std::string>>> environment = {});

// The helper's proxy-settings command: the current user's Internet settings
// record (flags 1 direct, 2 fixed proxy, 4 script, 8 detection), or none.
void set_user_proxy(unsigned flags, const std::string& proxy, const std::string& bypass, const std::string& script);
void clear_user_proxy();

// The helper's update-flow command: the end-to-end launcher's update flow,
// one line per event.
[[nodiscard]] std::vector<std::string> update_flow_events(
    std::vector<std::pair<std::string, std::optional<std::string>>> environment = {});

// The program file, as Windows names it, of the process whose window is in
// the foreground, followed by " (minimized)" when that window is; empty
// when none is.
[[nodiscard]] std::string foreground_program();

// Minimizes the windows of the processes that run `program` (a Linux path).
void minimize_windows_of(const std::filesystem::path& program);

// The prefix's cached revocation lists and answers, removed so that the
// next check asks the list's server again.
void forget_revocation_answers();

// The prefix's Windows PowerShell replaced by the helper for the object's
// life; Wine's own comes back afterwards.
class PowerShellStandIn {
 public:
  PowerShellStandIn();
  ~PowerShellStandIn();
  PowerShellStandIn(const PowerShellStandIn&) = delete;
  PowerShellStandIn& operator=(const PowerShellStandIn&) = delete;

  [[nodiscard]] static std::filesystem::path path();

 private:
  std::filesystem::path backup_;
};

// Polls `condition` until it holds or `limit` has passed.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace vesprin::test::wine
