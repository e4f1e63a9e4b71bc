/*
 * Starts child processes with posix_spawnp, polls them with waitpid and kills those left over.
 * start_program opens the output files, builds the environment and calls spawn; the Program it
 * returns waits through wait_until and stores the exit code, because a child can be reaped only
 * once. The destructor signals the pid only while no exit code is stored, since a reaped pid may
 * belong to another process.
 */
#include "support/program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

#include "support/files.hpp"

extern char** environ;

namespace vesprin::test {
namespace {

using Clock = std::chrono::steady_clock;

// Builds the null-terminated array that posix_spawnp takes. The pointers lead into the given
// strings, which must outlive the array and stay unmodified.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// An exit with 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::string errno_text(const std::string& what, int code) { return what + ": " + std::strerror(code); }

std::vector<std::string> child_environment(const ProgramOptions& options) {
  // The map holds one value per name, so a later change replaces an earlier one.
  std::map<std::string, std::string> variables;
  if (!options.clear_environment) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      // Only the first equals sign separates: A=b=c is the variable A with the value b=c.
      const auto equals = text.find('=');
      if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  for (const auto& [name, value] : options.environment) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

Expected<pid_t> spawn(std::vector<std::string> argv, std::vector<std::string> env,
                      const std::filesystem::path& working_directory, int stdout_fd, int stderr_fd, int extra_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) {
    // The duplicate does not carry the close-on-exec flag, so the program keeps descriptor 1 even
    // when the original closes at exec.
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (stderr_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);
  if (!working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  }

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Blocked and ignored signals are inherited through exec. An empty mask and default actions let
  // these signals end the program whatever the test process has set up.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGTERM);
  sigaddset(&default_signals, SIGINT);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  // Group 0 means a new group whose id is the child's own pid; kill_group_and_reap depends on this
  // when it signals -pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv_c = c_strings(argv);
  std::vector<char*> env_c = c_strings(env);
  pid_t pid = -1;
  // The error number is the return value here, not errno.
  const int error = posix_spawnp(&pid, argv_c[0], &actions, &attributes, argv_c.data(), env_c.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return fail(errno_text("cannot start " + argv[0], error));
  return pid;
}

std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child runs. The check comes before the deadline test, so even a
    // deadline that has passed gets one look, which is what running() uses.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return exit_code_of(status);
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

void kill_group_and_reap(pid_t pid) {
  // The negative pid reaches descendants still in the group; the second kill covers the child
  // itself if the group cannot be signalled.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// ---- Program ----

Expected<std::unique_ptr<Program>> start_program(const ProgramOptions& options) {
  // The constructor is private, so make_unique cannot call it, but this friend function can.
  std::unique_ptr<Program> program(new Program());
  try {
    program->output_dir_.emplace("vesprin-program-");
  } catch (const std::runtime_error& error) {
    return fail(error.what());
  }
  const auto out_path = program->output_dir_->path() / "stdout";
  const auto err_path = program->output_dir_->path() / "stderr";
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0 || err < 0) {
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    return fail(errno_text("cannot create the output files", errno));
  }
  std::vector<std::string> argv{options.program.string()};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  auto pid = spawn(std::move(argv), child_environment(options), options.working_directory, out, err);
  // The child has its own duplicates, so these copies are closed whether or not the start
  // succeeded.
  close(out);
  close(err);
  if (!pid) return std::unexpected(pid.error());
  program->pid_ = *pid;
  return program;
}

Program::~Program() {
  if (pid_ > 0 && !exit_code_) kill_group_and_reap(pid_);
}

Expected<int> Program::wait_for_exit(std::chrono::milliseconds timeout) {
  // A timeout leaves exit_code_ empty, so the caller may wait again; once set, the code is
  // returned without another waitpid.
  if (!exit_code_) exit_code_ = wait_until(pid_, Clock::now() + timeout);
  if (!exit_code_) {
    return fail("the program is still running after " + std::to_string(timeout.count()) + " ms");
  }
  return *exit_code_;
}

bool Program::running() {
  if (!exit_code_) exit_code_ = wait_until(pid_, Clock::now());
  return !exit_code_.has_value();
}

std::string Program::standard_output() const { return read_file(output_dir_->path() / "stdout"); }
std::string Program::standard_error() const { return read_file(output_dir_->path() / "stderr"); }

}  // namespace vesprin::test
