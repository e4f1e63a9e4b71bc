// The stand-in program: takes the place of a Windows-only program in tests.
// Installed as a copy named like that program ("tasklist.exe", "cmd.exe",
// ...), it reads its behaviour from files beside itself named
// "<name>.<key>", records how it was started and behaves as told. See
// tests/support/standin.hpp for the files and the record format.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

std::string self_path() {
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0) return {};
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

std::string link_target(const char* path) {
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink(path, buffer.data(), buffer.size());
  if (length < 0) return "(closed)";
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  out = text.str();
  return true;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

void append_field(std::string& record, std::string_view key, std::string_view value) {
  record.append(key);
  record.push_back(' ');
  record.append(std::to_string(value.size()));
  record.push_back('\n');
  record.append(value);
  record.push_back('\n');
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Publishes the record under the first free "<name>.run.<n>", whole or not at
// all: a test polling for it never sees half a record. Returns the number.
int publish(const std::string& base, const std::string& record) {
  const std::string temporary = base + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  const bool written = write_all(fd, record);
  ::close(fd);
  int number = 0;
  if (written) {
    for (int n = 1; n < 100000; ++n) {
      const std::string name = base + ".run." + std::to_string(n);
      if (::link(temporary.c_str(), name.c_str()) == 0) {
        number = n;
        break;
      }
      if (errno != EEXIST) break;
    }
  }
  ::unlink(temporary.c_str());
  return number;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = self_path();
  // "<folder>/<name>": every file of this stand-in starts with it.
  const std::string& base = self;

  std::string input;
  const bool read_stdin = exists(base + ".read_stdin");
  if (read_stdin) {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(0, buffer, sizeof buffer);
      if (got > 0) {
        input.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
  }

  std::string record;
  append_field(record, "program", argc > 0 ? argv[0] : "");
  for (int i = 1; i < argc; ++i) append_field(record, "arg", argv[i]);
  {
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size()) != nullptr) {
      cwd.resize(std::strlen(cwd.c_str()));
    } else {
      cwd = "(unknown)";
    }
    append_field(record, "cwd", cwd);
  }
  append_field(record, "stdin", link_target("/proc/self/fd/0"));
  append_field(record, "stdout", link_target("/proc/self/fd/1"));
  append_field(record, "stderr", link_target("/proc/self/fd/2"));
  if (read_stdin) append_field(record, "input", input);
  append_field(record, "pid", std::to_string(::getpid()));
  append_field(record, "sid", std::to_string(::getsid(0)));
  std::string names;
  if (read_file(base + ".record_env", names)) {
    std::istringstream lines(names);
    for (std::string name; std::getline(lines, name);) {
      if (name.empty()) continue;
      if (const char* value = std::getenv(name.c_str())) {
        append_field(record, "env", name + "=" + value);
      } else {
        append_field(record, "unset", name);
      }
    }
  }
  const int number = publish(base, record);

  // Both streams are written in alternating slices, so that a reader that
  // drains one before the other is caught stalling.
  std::string out;
  std::string err;
  (void)read_file(base + ".stdout", out);
  (void)read_file(base + ".stderr", err);
  constexpr std::size_t slice = 16384;
  std::size_t out_at = 0;
  std::size_t err_at = 0;
  while (out_at < out.size() || err_at < err.size()) {
    if (out_at < out.size()) {
      const std::size_t n = std::min(slice, out.size() - out_at);
      out_at = write_all(1, std::string_view(out).substr(out_at, n)) ? out_at + n : out.size();
    }
    if (err_at < err.size()) {
      const std::size_t n = std::min(slice, err.size() - err_at);
      err_at = write_all(2, std::string_view(err).substr(err_at, n)) ? err_at + n : err.size();
    }
  }

  std::string text;
  if (read_file(base + ".stay_alive_ms", text)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(text.c_str())));
  }
  if (number > 0) {
    const std::string done = base + ".run." + std::to_string(number) + ".done";
    const int fd = ::open(done.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  int code = 0;
  if (read_file(base + ".exit", text)) code = std::atoi(text.c_str());
  return code;
}
