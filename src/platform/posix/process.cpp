#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/posix/fd.hpp"

extern char** environ;

namespace vesprin::platform {
namespace {

using posix::Fd;

struct Pipe {
  Fd read;
  Fd write;
};

// Close-on-exec from the start: a child started at the same moment by another
// thread must not inherit our end, or the pipe would never report its end.
Expected<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

class FileActions {
 public:
  FileActions() { error_ = posix_spawn_file_actions_init(&actions_); }
  ~FileActions() {
    if (error_ == 0) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  [[nodiscard]] int init_error() const { return error_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  int error_ = 0;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { error_ = posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() {
    if (error_ == 0) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  [[nodiscard]] int init_error() const { return error_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  int error_ = 0;
};

// The launcher's environment with the command's changes applied.
std::vector<std::string> child_environment(const ProcessCommand& command) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  for (const auto& [name, value] : command.environment_changes) {
    std::erase_if(entries, [&name](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
    });
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (auto& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The parent's ends of the pipes that a started child was given.
struct Started {
  pid_t pid = -1;
  Fd input;   // write end of the child's standard input
  Fd output;  // read end of its standard output
  Fd error;   // read end of its standard error
};

// The child's standard streams as the command asks: file actions that give
// it the null device or its ends of new pipes. `child_ends` keeps those ends
// open until the child has them; `started` receives ours.
Expected<void> set_up_streams(const ProcessCommand& command, FileActions& actions, std::array<Fd, 3>& child_ends,
                              Started& started) {
  const std::array<Stdio, 3> modes{command.standard_input, command.standard_output, command.standard_error};
  for (int fd = 0; fd < 3; ++fd) {
    int result = 0;
    switch (modes[fd]) {
      case Stdio::inherit: break;
      case Stdio::null:
        result = posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case Stdio::pipe: {
        auto pipe = make_pipe();
        if (!pipe) return pass_up(pipe);
        if (fd == 0) {
          child_ends[fd] = std::move(pipe->read);
          started.input = std::move(pipe->write);
        } else {
          child_ends[fd] = std::move(pipe->write);
          (fd == 1 ? started.output : started.error) = std::move(pipe->read);
        }
        // dup2 clears close-on-exec on the child's copy only.
        result = posix_spawn_file_actions_adddup2(actions.get(), child_ends[fd].get(), fd);
        break;
      }
    }
    if (result != 0) return fail(os_error_text(result));
  }
  return {};
}

// The program as the child, already in its working directory, finds it: a
// relative path with a directory part is meant relative to our directory,
// as CreateProcess takes it.
Expected<std::string> program_path(const ProcessCommand& command) {
  const bool has_directory = command.program.find('/') != std::string::npos;
  if (!has_directory || !command.working_directory) return command.program;
  auto program = absolute_path(command.program);
  if (!program) return pass_up(program);
  return program->string();
}

// The child starts with no blocked signals and the default SIGPIPE action,
// whatever the calling thread has set up for itself. A detached child gets
// a session of its own, so that signals meant for the launcher's terminal
// or process group (Ctrl+C, hang-up) spare it.
Expected<void> set_up_signals(SpawnAttributes& attributes, bool detached) {
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (detached) flags |= POSIX_SPAWN_SETSID;
  if (int result = posix_spawnattr_setsigmask(attributes.get(), &empty); result != 0)
    return fail(os_error_text(result));
  if (int result = posix_spawnattr_setsigdefault(attributes.get(), &defaults); result != 0)
    return fail(os_error_text(result));
  if (int result = posix_spawnattr_setflags(attributes.get(), flags); result != 0) return fail(os_error_text(result));
  return {};
}

Expected<Started> spawn(const ProcessCommand& command, bool detached) {
  if (holds_nul(command)) return fail(os_error_text(EINVAL));
  FileActions actions;
  if (actions.init_error() != 0) return fail(os_error_text(actions.init_error()));
  SpawnAttributes attributes;
  if (attributes.init_error() != 0) return fail(os_error_text(attributes.init_error()));

  Started started;
  // The child's ends; closed in the parent once the child has them.
  std::array<Fd, 3> child_ends;
  if (auto streams = set_up_streams(command, actions, child_ends, started); !streams) return pass_up(streams);
  const auto program = program_path(command);
  if (!program) return pass_up(program);
  if (command.working_directory) {
    const int result = posix_spawn_file_actions_addchdir_np(actions.get(), command.working_directory->c_str());
    if (result != 0) return fail(os_error_text(result));
  }
  if (auto signals = set_up_signals(attributes, detached); !signals) return pass_up(signals);

  std::vector<std::string> argument_texts;
  argument_texts.reserve(command.arguments.size() + 1);
  argument_texts.push_back(command.program);
  argument_texts.insert(argument_texts.end(), command.arguments.begin(), command.arguments.end());
  auto argv = pointers_to(argument_texts);

  std::vector<std::string> environment_texts;
  char** envp = environ;
  std::vector<char*> environment_pointers;
  if (!command.environment_changes.empty()) {
    environment_texts = child_environment(command);
    environment_pointers = pointers_to(environment_texts);
    envp = environment_pointers.data();
  }

  // posix_spawnp searches PATH only for a name without a slash, which is the
  // standard program search; a path is used as it stands.
  const bool has_directory = program->find('/') != std::string::npos;
  const int result =
      has_directory ? posix_spawn(&started.pid, program->c_str(), actions.get(), attributes.get(), argv.data(), envp)
                    : posix_spawnp(&started.pid, program->c_str(), actions.get(), attributes.get(), argv.data(), envp);
  if (result != 0) return fail(os_error_text(result));
  return started;
}

using Clock = std::chrono::steady_clock;
// When a run to completion must have ended; none: no limit.
using Deadline = std::optional<Clock::time_point>;

Expected<int> exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return fail("the process ended in an unknown way");
}

Expected<int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  return exit_code_of(status);
}

// The exit code, or nothing when the child still runs at the deadline. With
// one, the child is looked at in short steps: no signal handler or
// descriptor tells this thread of its end without taking it from other
// waits.
Expected<std::optional<int>> wait_for(pid_t pid, const Deadline& deadline) {
  if (!deadline) return wait_for(pid);
  auto step = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended < 0 && errno != EINTR) return fail(os_error_text(errno));
    if (ended == pid) return exit_code_of(status);
    const auto now = Clock::now();
    if (now >= *deadline) return std::nullopt;
    std::this_thread::sleep_for(std::min<Clock::duration>(step, *deadline - now));
    step = std::min(step * 2, std::chrono::milliseconds(20));
  }
}

// A child that nobody waits for stays a zombie while the launcher lives. A
// thread of its own waits for this one child and nothing else, so that no
// process-wide SIGCHLD handling is needed, which would steal the exit status
// of children run to completion elsewhere. Compared with a double fork
// through an intermediate program, the start's own error (program missing,
// not executable) still comes back from posix_spawn. The thread ends with
// the child, or with the launcher, after which the system reaps the child.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] { (void)wait_for(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until the launcher ends.
  }
}

// Blocks SIGPIPE for the calling thread while it writes to a child's input,
// so that a child that exits early turns the write into EPIPE instead of
// ending the launcher, and consumes a SIGPIPE raised meanwhile on leaving.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &previous_);
  }
  ~SigpipeGuard() {
    if (raised_ && !was_pending_) {
      const timespec no_wait{};
      while (sigtimedwait(&pipe_set_, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  void note_raised() { raised_ = true; }

 private:
  sigset_t pipe_set_{};
  sigset_t previous_{};
  bool was_pending_ = false;
  bool raised_ = false;
};

// How far exchange() got.
enum class Exchange { done, out_of_time };

// What poll() waits for the deadline: -1 (no limit), else the milliseconds
// left, rounded up so that the wait does not end just short of it.
int poll_timeout(const Deadline& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Feeds the input and drains both outputs until every pipe is done, or
// until the deadline has passed.
Expected<Exchange> exchange(Started& child, std::string_view input, ProcessOutput& output, const Deadline& deadline) {
  std::optional<SigpipeGuard> sigpipe;
  if (child.input.valid()) {
    sigpipe.emplace();
    // Non-blocking, so that a write never waits for more room than poll saw.
    const int flags = ::fcntl(child.input.get(), F_GETFL);
    if (flags < 0 || ::fcntl(child.input.get(), F_SETFL, flags | O_NONBLOCK) < 0) return fail(os_error_text(errno));
    if (input.empty()) child.input.reset();
  }

  std::array<char, 65536> buffer;
  while (child.input.valid() || child.output.valid() || child.error.valid()) {
    std::array<pollfd, 3> fds{};
    std::array<Fd*, 3> owners{};
    std::array<std::string*, 3> sinks{};
    nfds_t count = 0;
    if (child.input.valid()) {
      fds[count] = pollfd{child.input.get(), POLLOUT, 0};
      owners[count++] = &child.input;
    }
    if (child.output.valid()) {
      fds[count] = pollfd{child.output.get(), POLLIN, 0};
      sinks[count] = &output.standard_output;
      owners[count++] = &child.output;
    }
    if (child.error.valid()) {
      fds[count] = pollfd{child.error.get(), POLLIN, 0};
      sinks[count] = &output.standard_error;
      owners[count++] = &child.error;
    }

    const int ready = ::poll(fds.data(), count, poll_timeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (ready == 0 && Clock::now() >= *deadline) return Exchange::out_of_time;

    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      Fd& fd = *owners[i];
      if (sinks[i] == nullptr) {
        const ssize_t written = ::write(fd.get(), input.data(), input.size());
        if (written >= 0) {
          input.remove_prefix(static_cast<std::size_t>(written));
          if (input.empty()) fd.reset();
        } else if (errno == EPIPE) {
          // The child stopped reading; what it did not take is dropped.
          sigpipe->note_raised();
          fd.reset();
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          return fail(os_error_text(errno));
        }
        continue;
      }
      const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
      if (got > 0) {
        sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got == 0) {
        fd.reset();
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return fail(os_error_text(errno));
      }
    }
  }
  return Exchange::done;
}

// Our ends of the pipes closed: the child sees the end of its input or a
// broken pipe.
void close_pipes(Started& child) {
  child.input.reset();
  child.output.reset();
  child.error.reset();
}

// A child that outlived its time: ended and collected at once, its pipes
// closed on our side even where a program it started still holds them.
void end_child(Started& child) {
  close_pipes(child);
  ::kill(child.pid, SIGKILL);
  (void)wait_for(child.pid);
}

}  // namespace

Expected<void> start_detached(const ProcessCommand& command) {
  if (has_pipe(command)) return fail("a detached process cannot have pipes");
  auto started = spawn(command, /*detached=*/true);
  if (!started) return pass_up(started);
  reap_in_background(started->pid);
  return {};
}

Expected<ProcessOutput> run_to_completion(const ProcessCommand& command,
                                          std::optional<std::chrono::milliseconds> time_limit) {
  Deadline deadline;
  if (time_limit) deadline = Clock::now() + *time_limit;
  auto started = spawn(command, /*detached=*/false);
  if (!started) return pass_up(started);

  ProcessOutput output;
  auto exchanged = exchange(*started, command.input, output, deadline);
  if (!exchanged) {
    // The child is reaped whenever it ends.
    close_pipes(*started);
    reap_in_background(started->pid);
    return pass_up(exchanged);
  }
  std::optional<int> code;
  if (*exchanged == Exchange::done) {
    auto waited = wait_for(started->pid, deadline);
    if (!waited) return pass_up(waited);
    code = *waited;
  }
  if (!code) {
    end_child(*started);
    return std::unexpected(time_limit_passed(*time_limit));
  }
  output.exit_code = *code;
  return output;
}

void exit_process_now(int code) {
  std::fflush(nullptr);
  _exit(code);
}

Expected<std::string> system_program(std::string_view path_in_system_folder) {
  // The name after the last Windows separator: what the stand-ins on PATH
  // are called.
  const auto separator = path_in_system_folder.find_last_of("\\/");
  if (separator == std::string_view::npos) return std::string(path_in_system_folder);
  return std::string(path_in_system_folder.substr(separator + 1));
}

}  // namespace vesprin::platform
