// Stand-in programs for tests: copies of one small program installed under
// the name of a Windows-only program ("tasklist.exe", "cmd.exe",
// "powershell.exe", "msiexec.exe") into a folder that the test puts first
// on PATH. Each run of a stand-in records how it was started, then writes
// the configured bytes to stdout and stderr, stays alive as long as told
// and exits with the configured code.
//
// Usage:
//
//   vesprin::test::StandinDir standins;            // a fresh temporary folder
//   standins.install("powershell.exe", {.exit_code = 0});
//   vesprin::test::ScopedPathPrepend path(standins.path());
//   ... run the code under test, which starts "powershell.exe" ...
//   auto run = standins.wait_for_run("powershell.exe");   // first run
//   ASSERT_TRUE(run);
//   EXPECT_EQ(run->arguments, (std::vector<std::string>{"-NoProfile", ...}));
//
// A program that is started by full path instead of a PATH search (e.g.
// SYSTEMROOT + "\System32\..." on Windows) is not served by PATH; start the
// stand-in's path(name) there, or put a folder of that name on PATH.
// A launcher started by a test inherits PATH through the test's environment,
// or gets it through ProcessCommand::environment_changes with path_with().
//
// The files beside a stand-in "<name>", all optional, which install()
// writes from a Behaviour (tests may also write them directly):
//   <name>.stdout, <name>.stderr   bytes written to the two streams, in
//                                  alternating 16 KiB slices
//   <name>.exit                    exit code, decimal (default 0)
//   <name>.stay_alive_ms           milliseconds to live after writing
//   <name>.read_stdin              present: read stdin to its end first and
//                                  record it (otherwise stdin is not read)
//   <name>.record_env              variable names, one a line, to record
// Each run publishes "<name>.run.<n>" (n = 1, 2, ... in order of start,
// written whole at once, before the output and the stay) and, when it has
// stayed its time, "<name>.run.<n>.done".
#pragma once
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace vesprin::test {

// How a stand-in behaves when run.
struct Behaviour {
  std::string standard_output{};
  std::string standard_error{};
  int exit_code = 0;
  std::chrono::milliseconds stay_alive{0};
  bool read_stdin = false;
  std::vector<std::string> record_environment{};
};

// One run of a stand-in as it recorded itself.
struct StandinRun {
  std::string program;                 // argv[0] as given by the starter
  std::vector<std::string> arguments;  // argv[1..], exactly
  std::string working_directory;
  // What the three streams were: "/dev/null", "pipe:[...]", a file or tty.
  std::string stdin_target;
  std::string stdout_target;
  std::string stderr_target;
  std::optional<std::string> input;  // stdin's bytes, when read_stdin
  long pid = 0;
  long session_id = 0;
  // Recorded variables: a value, or nothing when unset.
  std::map<std::string, std::optional<std::string>> environment;
};

// A temporary folder of stand-ins, removed with everything in it when the
// object goes; stand-ins of it still alive then are killed first.
class StandinDir {
 public:
  StandinDir();
  ~StandinDir();
  StandinDir(const StandinDir&) = delete;
  StandinDir& operator=(const StandinDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return dir_.path(); }
  [[nodiscard]] std::filesystem::path path(std::string_view name) const { return path() / std::string(name); }

  // Puts an executable copy of the stand-in named `name` into the folder,
  // with the behaviour given (replacing an earlier one).
  void install(std::string_view name, const Behaviour& behaviour = {});
  // Replaces the behaviour of an installed stand-in.
  void configure(std::string_view name, const Behaviour& behaviour);

  // The runs of `name` published so far, in order of start.
  [[nodiscard]] std::vector<StandinRun> runs(std::string_view name) const;
  // Run number `index` (0: the first), once published, polling up to
  // `timeout`; nothing if it did not appear.
  [[nodiscard]] std::optional<StandinRun> wait_for_run(
      std::string_view name, std::size_t index = 0, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Whether run `index` has stayed its time and is about to exit.
  [[nodiscard]] bool finished(std::string_view name, std::size_t index = 0) const;
  [[nodiscard]] bool wait_until_finished(std::string_view name, std::size_t index = 0,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

 private:
  TempDir dir_{"vesprin-standin-"};
};

// The PATH value with `folder` put first.
[[nodiscard]] std::string path_with(const std::filesystem::path& folder);

// Puts `folder` first on this process's PATH; the old value comes back when
// the object goes.
class ScopedPathPrepend {
 public:
  explicit ScopedPathPrepend(const std::filesystem::path& folder);
  ~ScopedPathPrepend();
  ScopedPathPrepend(const ScopedPathPrepend&) = delete;
  ScopedPathPrepend& operator=(const ScopedPathPrepend&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Whether a process with this id exists and has not ended (a zombie counts
// as ended).
[[nodiscard]] bool process_alive(long pid);

}  // namespace vesprin::test
