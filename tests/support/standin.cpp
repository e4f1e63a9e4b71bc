#include "support/standin.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "support/files.hpp"

#ifndef VESPRIN_STANDIN_BINARY
#error "VESPRIN_STANDIN_BINARY must name the built stand-in program"
#endif

namespace vesprin::test {
namespace {

void write_whole(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// Written by hand with close-on-exec: an inherited write descriptor in a
// child started meanwhile would make the copy "text file busy" to exec.
void copy_executable(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::string bytes = read_file(from);
  if (bytes.empty()) throw std::runtime_error("cannot read the stand-in " + from.string());
  // The O_EXCL below refuses an existing file, so an earlier copy has to go first. Unlinking also
  // lets a copy that is still running keep its old file, where writing into it would fail as busy.
  std::filesystem::remove(to);
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + to.string());
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      ::close(fd);
      throw std::system_error(errno, std::generic_category(), "cannot write " + to.string());
    }
    // A write may take fewer bytes than asked for; the loop goes on with what remains.
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

// Reads fields of the form "key length\nvalue\n". The length, not the line break, ends a value, so
// arguments and input may contain newlines. For "arg 3\na b\n" the space is at 3 and the newline
// at 5, the value is the 3 bytes from 6, and the next field would start at 10. A field cut short
// gives nullopt for the whole record; an unknown key is skipped.
std::optional<StandinRun> parse_run(const std::string& text) {
  StandinRun run;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::size_t newline = text.find('\n', at);
    if (space == std::string::npos || newline == std::string::npos || space > newline) return std::nullopt;
    const std::string key = text.substr(at, space - at);
    const std::size_t length = std::stoul(text.substr(space + 1, newline - space - 1));
    if (newline + 1 + length + 1 > text.size()) return std::nullopt;
    std::string value = text.substr(newline + 1, length);
    at = newline + 1 + length + 1;
    if (key == "program") {
      run.program = std::move(value);
    } else if (key == "arg") {
      run.arguments.push_back(std::move(value));
    } else if (key == "cwd") {
      run.working_directory = std::move(value);
    } else if (key == "stdin") {
      run.stdin_target = std::move(value);
    } else if (key == "stdout") {
      run.stdout_target = std::move(value);
    } else if (key == "stderr") {
      run.stderr_target = std::move(value);
    } else if (key == "input") {
      run.input = std::move(value);
    } else if (key == "pid") {
      run.pid = std::stol(value);
    } else if (key == "sid") {
      run.session_id = std::stol(value);
    } else if (key == "env") {
      // Only the first '=' separates name from value, so "A=b=c" gives A the value "b=c".
      const std::size_t equals = value.find('=');
      run.environment[value.substr(0, equals)] = value.substr(equals + 1);
    } else if (key == "unset") {
      run.environment[value] = std::nullopt;
    }
  }
  return run;
}

// Callers count runs from 0, the files from 1: index 0 of "cmd.exe" is "cmd.exe.run.1".
std::filesystem::path run_file(const std::filesystem::path& folder, std::string_view name, std::size_t index) {
  return folder / (std::string(name) + ".run." + std::to_string(index + 1));
}

}  // namespace

StandinDir::StandinDir() = default;

StandinDir::~StandinDir() {
  // Stand-ins still staying alive are ended first; a pid is only signalled
  // while it still runs a program of this folder, never a recycled id.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path(), error)) {
    const std::string file = entry.path().filename().string();
    const std::size_t run_at = file.find(".run.");
    if (run_at == std::string::npos || file.ends_with(".done")) continue;
    const std::string name = file.substr(0, run_at);
    // The inverse of run_file(): in "cmd.exe.run.3" the marker is at 7, the number starts at 12,
    // and the index is 2.
    const std::size_t index = std::stoul(file.substr(run_at + 5)) - 1;
    if (finished(name, index)) continue;
    const auto run = parse_run(read_file(entry.path()));
    if (!run || run->pid <= 0) continue;
    // The link names the file being executed. If that copy has since been replaced, Linux appends
    // " (deleted)" to the name, which leaves the parent folder, and so this comparison, unchanged.
    const auto image = std::filesystem::read_symlink("/proc/" + std::to_string(run->pid) + "/exe", error);
    if (!error && image.parent_path() == path()) ::kill(static_cast<pid_t>(run->pid), SIGKILL);
  }
  // The folder itself goes with dir_.
}

void StandinDir::install(std::string_view name, const Behaviour& behaviour) {
  copy_executable(VESPRIN_STANDIN_BINARY, path(name));
  configure(name, behaviour);
}

void StandinDir::configure(std::string_view name, const Behaviour& behaviour) {
  const std::string base = path(name).string();
  write_whole(base + ".stdout", behaviour.standard_output);
  write_whole(base + ".stderr", behaviour.standard_error);
  write_whole(base + ".exit", std::to_string(behaviour.exit_code));
  write_whole(base + ".stay_alive_ms", std::to_string(behaviour.stay_alive.count()));
  std::error_code error;
  std::filesystem::remove(base + ".read_stdin", error);
  if (behaviour.read_stdin) write_whole(base + ".read_stdin", "");
  std::string names;
  for (const auto& variable : behaviour.record_environment) names += variable + "\n";
  write_whole(base + ".record_env", names);
}

std::vector<StandinRun> StandinDir::runs(std::string_view name) const {
  std::vector<StandinRun> result;
  for (std::size_t index = 0;; ++index) {
    const auto file = run_file(path(), name, index);
    if (!std::filesystem::exists(file)) break;
    auto run = parse_run(read_file(file));
    if (!run) break;
    result.push_back(std::move(*run));
  }
  return result;
}

std::optional<StandinRun> StandinDir::wait_for_run(std::string_view name, std::size_t index,
                                                   std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto file = run_file(path(), name, index);
  for (;;) {
    if (std::filesystem::exists(file)) return parse_run(read_file(file));
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool StandinDir::finished(std::string_view name, std::size_t index) const {
  auto file = run_file(path(), name, index);
  file += ".done";
  return std::filesystem::exists(file);
}

bool StandinDir::wait_until_finished(std::string_view name, std::size_t index,
                                     std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (finished(name, index)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// With PATH unset or empty the result is the folder alone; a trailing ':' would add an empty
// entry, which a search takes as the current directory.
std::string path_with(const std::filesystem::path& folder) {
  const char* old = std::getenv("PATH");
  return folder.string() + (old != nullptr && *old != '\0' ? ":" + std::string(old) : std::string());
}

ScopedPathPrepend::ScopedPathPrepend(const std::filesystem::path& folder) {
  // An unset PATH leaves previous_ empty, which the destructor tells apart from a PATH set to "".
  // Nested objects must go in reverse order to restore the right value.
  if (const char* old = std::getenv("PATH")) previous_ = old;
  ::setenv("PATH", path_with(folder).c_str(), 1);
}

ScopedPathPrepend::~ScopedPathPrepend() {
  if (previous_) {
    ::setenv("PATH", previous_->c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
}

bool process_alive(long pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // "<pid> (<comm>) <state> ...": the state follows the last parenthesis.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  const char state = stat[close + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace vesprin::test
