/*
 * Runs Windows programs under Wine from Linux tests and prepares the Wine prefix they use.
 * Locations come from environment variables and from the key=value entries of e2e.txt, which are
 * read once and shared through one EndToEnd object. Helper commands go through run_windows, which
 * puts the Wine runner in front of the program. The remaining functions change files in the prefix
 * directly, translate paths between the two systems, or poll for a condition.
 */
#include "wine/wine_session.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/captured_run.hpp"
#include "support/files.hpp"

namespace vesprin::test::wine {

namespace fs = std::filesystem;

// An empty variable counts as unset, so callers never build a path from an empty string.
std::string required_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set (tools/run-windows-tests.sh sets it)");
  }
  return value;
}

// Built on the first call. If the constructor throws, the next call tries again.
const EndToEnd& EndToEnd::get() {
  static const EndToEnd instance;
  return instance;
}

EndToEnd::EndToEnd() : dir_(required_environment("VESPRIN_WINE_E2E_DIR")) {
  std::ifstream lines(dir_ / "e2e.txt");
  if (!lines) throw std::runtime_error("no e2e.txt in " + dir_.string());
  for (std::string line; std::getline(lines, line);) {
    // The split is at the first '=', so a value may itself contain '='. Lines without one are
    // skipped, and a repeated key keeps its last value.
    const auto equals = line.find('=');
    if (equals != std::string::npos) entries_[line.substr(0, equals)] = line.substr(equals + 1);
  }
}

std::string EndToEnd::entry(const std::string& key) const {
  const auto found = entries_.find(key);
  if (found == entries_.end()) throw std::runtime_error("e2e.txt names no " + key);
  return found->second;
}

std::string EndToEnd::manifest_url() const {
  return "https://localhost:" + std::to_string(port()) + "/vesprin-test/launcher/latest.json";
}

TestCertificates EndToEnd::certificates(const std::string& name) const {
  return {file("ca.pem"), file(name + ".pem"), file(name + ".key")};
}

fs::path wine_run() { return required_environment("VESPRIN_WINE_RUN"); }

fs::path prefix() { return required_environment("WINEPREFIX"); }

// A relative path is made absolute first, since Z: stands for the root: /tmp/a.txt becomes
// Z:\tmp\a.txt.
std::string windows_path(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

fs::path linux_path(const std::string& windows) {
  if (windows.size() < 3 || windows[1] != ':') return {};
  std::string rest = windows.substr(2);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  // Setting bit 0x20 lowers an ASCII letter, so 'C' (0x43) becomes 'c' (0x63).
  const char drive = static_cast<char>(windows[0] | 0x20);
  if (drive == 'z') return rest;
  if (drive == 'c') return prefix() / "drive_c" / rest.substr(1);
  return {};
}

Expected<platform::ProcessOutput> run_windows(
    const fs::path& program, const std::vector<std::string>& arguments,
    std::vector<std::pair<std::string, std::optional<std::string>>> environment) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return run_captured(wine_run().string(), all, {}, std::move(environment));
}

namespace {

// Turns both a failure to start and a nonzero exit code into an exception.
void run_helper(const std::vector<std::string>& arguments) {
  const auto result = run_windows(EndToEnd::get().helper(), arguments);
  if (!result || result->exit_code != 0) {
    throw std::runtime_error("the Wine helper failed: " + (result ? result->standard_error : result.error().message));
  }
}

}  // namespace

void set_user_proxy(unsigned flags, const std::string& proxy, const std::string& bypass, const std::string& script) {
  run_helper({"proxy-settings", std::to_string(flags), proxy, bypass, script});
}

void clear_user_proxy() { run_helper({"proxy-settings", "clear"}); }

// Unlike run_helper, this doesn't look at the exit code: whatever lines were printed are returned.
std::vector<std::string> update_flow_events(
    std::vector<std::pair<std::string, std::optional<std::string>>> environment) {
  const auto result = run_windows(EndToEnd::get().helper(), {"update-flow"}, std::move(environment));
  if (!result) throw std::runtime_error("the Wine helper could not run: " + result.error().message);
  std::vector<std::string> events;
  std::string line;
  for (const char c : result->standard_output) {
    if (c == '\n') {
      // Windows line ends leave a '\r' before the '\n'; without this, comparisons with plain event
      // names would fail.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      events.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Keeps a last line that has no line end.
  if (!line.empty()) events.push_back(line);
  return events;
}

std::string foreground_program() {
  const auto result = run_windows(EndToEnd::get().helper(), {"foreground-window"});
  if (!result || result->exit_code != 0) {
    throw std::runtime_error("the Wine helper failed: " + (result ? result->standard_error : result.error().message));
  }
  std::string line = result->standard_output;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line == "none" ? std::string() : line;
}

// Arguments reach the helper unchanged, so the path is translated here.
void minimize_windows_of(const fs::path& program) { run_helper({"minimize-windows", windows_path(program)}); }

void forget_revocation_answers() {
  const fs::path users = prefix() / "drive_c" / "users";
  std::error_code ignored;
  for (const auto& user : fs::directory_iterator(users, ignored)) {
    fs::remove_all(user.path() / "AppData" / "LocalLow" / "Microsoft" / "CryptnetUrlCache", ignored);
    fs::remove_all(user.path() / "AppData" / "Local" / "Microsoft" / "Windows" / "INetCache", ignored);
  }
}

fs::path PowerShellStandIn::path() {
  return prefix() / "drive_c" / "windows" / "system32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
}

// Objects must not overlap in time: the first to end moves the backup back while the other still
// needs the helper in place.
PowerShellStandIn::PowerShellStandIn() : backup_(path().string() + ".wine") {
  // A backup left by a run that did not end cleanly is Wine's own.
  if (!fs::exists(backup_)) fs::rename(path(), backup_);
  // Overwriting matters when the backup was already there, as path() may still hold an earlier
  // helper copy.
  fs::copy_file(EndToEnd::get().helper(), path(), fs::copy_options::overwrite_existing);
}

PowerShellStandIn::~PowerShellStandIn() {
  std::error_code ignored;
  // The rename replaces the helper copy with the original. Errors are dropped because a destructor
  // must not throw.
  fs::rename(backup_, path(), ignored);
}

// The condition is tested before the clock, so even a zero limit tests it once. With 250 ms and a
// quick condition, tests fall at about 0, 100, 200 and 300 ms.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace vesprin::test::wine
