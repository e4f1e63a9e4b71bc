// Programs started by tests and their output: a program runs in a process
// group of its own with the test's environment (changed as asked), its
// standard input the null device and its output kept in files, and is
// killed if it still runs when its owner goes.
//
//   vesprin::test::ProgramOptions options;
//   options.program = helper;                          // any executable
//   options.environment = {{"HOME", temp_dir.string()}};
//   auto program = vesprin::test::start_program(options);
//   ASSERT_TRUE(program) << program.error().message;
//   auto code = (*program)->wait_for_exit();           // exit code
//   EXPECT_EQ(code.value_or(-1), 0) << (*program)->standard_error();
//
// Below them, the steps they are made of, for helpers that start programs
// of their own (support/xvfb.hpp).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "support/temp_dir.hpp"

namespace vesprin::test {

using namespace std::chrono_literals;

struct ProgramOptions {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path working_directory;  // empty: the test's own
  // The test's environment with these changes, in order: a value sets the
  // variable, nothing removes it. Xvfb::start() (support/xvfb.hpp) adds
  // DISPLAY (and LIBGL_ALWAYS_SOFTWARE=1) before them.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  // Start from an empty environment instead of the test's.
  bool clear_environment = false;
};

// A started program: its standard input is the null device, its output goes
// to files read back by standard_output() and standard_error(). It runs in a
// process group of its own, which is killed if it is still running when the
// object goes.
class Program {
 public:
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  // The exit code once the program has ended (128 + the signal's number when
  // a signal ended it), or an error when it is still running at `timeout`.
  [[nodiscard]] Expected<int> wait_for_exit(std::chrono::milliseconds timeout = 60s);
  [[nodiscard]] bool running();

  // What the program has written so far.
  [[nodiscard]] std::string standard_output() const;
  [[nodiscard]] std::string standard_error() const;

 private:
  friend Expected<std::unique_ptr<Program>> start_program(const ProgramOptions& options);
  Program() = default;

  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::optional<TempDir> output_dir_;  // made by start_program
};

// Starts a program, with no display unless the environment names one.
[[nodiscard]] Expected<std::unique_ptr<Program>> start_program(const ProgramOptions& options);

// "<what>: <the system's text for the error code>".
[[nodiscard]] std::string errno_text(const std::string& what, int code);

// The environment for a child: the test's own (or none), with the changes
// of `options`, as NAME=value texts.
[[nodiscard]] std::vector<std::string> child_environment(const ProgramOptions& options);

// Spawns `argv` (the program found on PATH unless named by a path) in a
// process group of its own with the environment `env`, in
// `working_directory` (the test's own when empty), with its standard input
// the null device and its standard output and error the given descriptors
// (-1: the null device); `extra_fd`, when set, is duplicated onto
// descriptor 3.
[[nodiscard]] Expected<pid_t> spawn(std::vector<std::string> argv, std::vector<std::string> env,
                                    const std::filesystem::path& working_directory, int stdout_fd, int stderr_fd,
                                    int extra_fd = -1);

// Waits for `pid` until `deadline`: its exit code (128 + the signal's number
// when a signal ended it, -1 when it cannot be waited for), or nothing if it
// still runs.
[[nodiscard]] std::optional<int> wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline);

// Kills the process group of `pid` and waits for `pid`.
void kill_group_and_reap(pid_t pid);

}  // namespace vesprin::test
