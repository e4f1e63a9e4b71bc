// Downloads one installer (default 256 MiB of random bytes) from a local
// server on 127.0.0.1 with download_update and with the curl command-line
// tool, alternately, several times each (argv: [runs, default 7]
// [megabytes, default 256]), over HTTPS (the only scheme the launcher
// downloads an installer over). Prints the median wall times, throughputs
// and their ratio, and the download's peak memory.
//
// The servers run in processes of their own, so that neither their copy of
// the installer nor their work counts against either client. Each
// download_update runs in a fresh child process: its peak resident memory
// (VmHWM) minus its resident memory just before the download is what the
// download itself costs on top of the program's resting memory.
//
// curl runs twice per round: writing to /dev/null (the network alone, with no
// cost for keeping the body anywhere) and writing the file into the
// temporary folder, as a download normally ends (deleted after each run).
// download_update keeps the whole body in memory, as the launcher must, so
// the second is the like-for-like comparison. "memory alone" is what keeping
// the body costs without any network: the same number of bytes appended in
// 16 KiB pieces (libcurl's chunk size) to a fresh buffer of the announced
// size, faulted in page by page, in a fresh process.
//
// The download runs twice per round: as the launcher's update flow runs
// it, feeding each chunk to an InstallerVerification prepared beforehand
// with a prehashed signature that minisign made for the run (so its time
// includes hashing the body; "verify after the last byte" is the time of the
// verdict once download_update has returned), and alone, with a callback
// that only counts the bytes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/https_server.hpp"
#include "support/minisign_key.hpp"
#include "support/temp_dir.hpp"
#include "updater/download.hpp"
#include "updater/verify.hpp"

namespace {

using vesprin::test::TestCertificates;
using vesprin::test::TestServer;

constexpr const char* kPath = "/installer.exe";

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

bool read_all(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

void write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) ::_exit(5);
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
}

// The installer: `size` bytes from a fixed random sequence.
std::string installer_bytes(std::size_t size) {
  std::string body(size, '\0');
  std::mt19937_64 random(1815);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = random();
    std::copy_n(reinterpret_cast<const char*>(&word), 8, body.data() + i);
  }
  return body;
}

// Its prehashed signature and the public key, as the manifest and the
// launcher carry them.
struct Signed {
  std::string signature;
  std::string public_key;
};

struct ServerProcess {
  pid_t pid = -1;
  int port = 0;
  int control = -1;  // closing it ends the server
};

// A server process that serves `size` random bytes at kPath, with a
// Content-Length, in pieces of at most 1 MiB.
ServerProcess start_server(TestServer::Scheme scheme, std::size_t size, const TestCertificates& certificates) {
  int ready[2];
  int control[2];
  if (::pipe(ready) != 0 || ::pipe(control) != 0) std::exit(1);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) std::exit(1);
  if (pid == 0) {
    ::close(ready[0]);
    ::close(control[1]);
    const std::string body = installer_bytes(size);
    TestServer server(scheme, 0, certificates);
    server.on(kPath, [&body](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body.size(), "application/octet-stream",
                               [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(body.data() + offset, std::min<std::size_t>(length, 1 << 20));
                               });
    });
    const int port = server.port();
    write_all(ready[1], &port, sizeof port);
    char ignored;
    while (::read(control[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);  // the certificates belong to the parent; leave them
  }
  ::close(ready[1]);
  ::close(control[0]);
  ServerProcess server;
  server.pid = pid;
  server.control = control[1];
  if (!read_all(ready[0], &server.port, sizeof server.port)) {
    std::fprintf(stderr, "the server did not start\n");
    std::exit(1);
  }
  ::close(ready[0]);
  return server;
}

void stop_server(ServerProcess& server) {
  ::close(server.control);
  int status = 0;
  while (::waitpid(server.pid, &status, 0) < 0 && errno == EINTR) {
  }
}

struct Download {
  double seconds = 0;
  double verify_seconds = 0;  // after download_update has returned
  long rss_before_kb = 0;
  long peak_kb = 0;
  std::uint64_t bytes = 0;
  int ok = 0;
};

// download_update in a fresh child process, with a progress callback that
// counts the bytes and, given a release, hashes the chunks as the
// launcher's does, followed by the verdict on them.
Download download_in_child(const std::string& url, const std::string& ca_file, const Signed* release) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) std::exit(1);
  if (pid == 0) {
    ::close(fds[0]);
    vesprin::PendingUpdate pending;
    pending.installer_url = url;
    vesprin::HttpOptions options = vesprin::download_http_options(pending);
    options.extra_ca_file = ca_file;
    Download d;
    std::uint64_t counted = 0;
    d.rss_before_kb = status_kb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    std::optional<vesprin::InstallerVerification> verification;
    if (release) verification.emplace(release->signature, release->public_key);
    const auto result = vesprin::download_update(
        pending,
        [&](std::span<const std::uint8_t> chunk, std::optional<std::uint64_t>) {
          if (verification) verification->add(chunk);
          counted += chunk.size();
        },
        [] {}, options);
    const auto downloaded = std::chrono::steady_clock::now();
    d.seconds = std::chrono::duration<double>(downloaded - start).count();
    if (result) {
      bool verified = true;
      if (verification) {
        const auto verdict = verification->finish(*result, {"0.2.0", "nsis"});
        d.verify_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - downloaded).count();
        if (!verdict) std::fprintf(stderr, "verification: %s\n", verdict.error().message.c_str());
        verified = verdict.has_value();
      }
      d.bytes = result->size();
      d.ok = counted == result->size() && verified ? 1 : 0;
    } else {
      std::fprintf(stderr, "download_update: %s\n", result.error().message.c_str());
    }
    d.peak_kb = status_kb("VmHWM");
    write_all(fds[1], &d, sizeof d);
    ::_exit(0);
  }
  ::close(fds[1]);
  Download d;
  const bool got = read_all(fds[0], &d, sizeof d);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!got || !d.ok) {
    std::fprintf(stderr, "download_update failed\n");
    std::exit(2);
  }
  return d;
}

// Seconds to fill a fresh, reserved buffer of `size` bytes in 16 KiB pieces,
// in a child process of its own.
double memory_alone_seconds(std::size_t size) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) std::exit(1);
  if (pid == 0) {
    ::close(fds[0]);
    const std::vector<std::uint8_t> piece(16 << 10, 0x5a);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> buffer;
    buffer.reserve(size);
    while (buffer.size() < size) {
      const std::size_t n = std::min(piece.size(), size - buffer.size());
      buffer.insert(buffer.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    write_all(fds[1], &seconds, sizeof seconds);
    ::_exit(buffer.back() == 0x5a ? 0 : 1);
  }
  ::close(fds[1]);
  double seconds = 0;
  const bool got = read_all(fds[0], &seconds, sizeof seconds);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!got) std::exit(2);
  return seconds;
}

double curl_seconds(const std::string& url, const std::string& ca_file, const std::string& output) {
  vesprin::platform::ProcessCommand command;
  command.program = "curl";
  command.arguments = {"--silent", "--show-error", "--fail", "--output", output, url};
  if (url.starts_with("https:")) {
    command.arguments.insert(command.arguments.begin(), {"--cacert", ca_file});
  }
  command.standard_input = vesprin::platform::Stdio::null;
  command.standard_output = vesprin::platform::Stdio::null;
  const auto start = std::chrono::steady_clock::now();
  const auto run = vesprin::platform::run_to_completion(command);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!run || run->exit_code != 0) {
    std::fprintf(stderr, "curl failed%s\n", run ? "" : ": cannot start it (is curl installed?)");
    std::exit(2);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  const std::size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 256;
  const std::size_t size = megabytes << 20;
  ::signal(SIGPIPE, SIG_IGN);

  // Made before any process is forked; removed when this process ends.
  const TestCertificates& certificates = TestCertificates::generated();
  const std::string ca_file = certificates.ca_cert.string();
  const vesprin::test::TempDir folder("vesprin-bench-download-");
  const std::filesystem::path output = folder.path() / "installer.exe";
  // A key pair and a prehashed signature made by minisign for this run.
  const vesprin::test::MinisignKey key;
  const Signed release{key.sign_release(installer_bytes(size)), key.public_key()};

  std::printf("installer: %zu MiB from 127.0.0.1, %d runs each, medians of wall time\n", megabytes, runs);
  for (const auto scheme : {TestServer::Scheme::Https}) {
    ServerProcess server = start_server(scheme, size, certificates);
    const std::string name = scheme == TestServer::Scheme::Https ? "https" : "http";
    const std::string url = name + "://127.0.0.1:" + std::to_string(server.port) + kPath;

    std::vector<double> ours, alone, verify_after, to_null, to_file, memory, extra_mb, resting_mb;
    for (int i = 0; i < runs; ++i) {
      const Download d = download_in_child(url, ca_file, &release);
      const Download counted = download_in_child(url, ca_file, nullptr);
      if (d.bytes != size || counted.bytes != size) {
        std::fprintf(stderr, "download_update got %llu bytes\n", static_cast<unsigned long long>(d.bytes));
        return 2;
      }
      ours.push_back(d.seconds);
      alone.push_back(counted.seconds);
      verify_after.push_back(d.verify_seconds);
      extra_mb.push_back(static_cast<double>(d.peak_kb - d.rss_before_kb) / 1024.0);
      resting_mb.push_back(static_cast<double>(d.rss_before_kb) / 1024.0);
      to_null.push_back(curl_seconds(url, ca_file, "/dev/null"));
      to_file.push_back(curl_seconds(url, ca_file, output.string()));
      std::error_code ignored;
      std::filesystem::remove(output, ignored);
      memory.push_back(memory_alone_seconds(size));
    }
    stop_server(server);

    const double a = median(ours), b = median(alone), c = median(to_null), f = median(to_file);
    const double mib = static_cast<double>(megabytes);
    const double extra = median(extra_mb);
    const double worst_extra = *std::max_element(extra_mb.begin(), extra_mb.end());
    std::printf(
        "%-5s: download_update + hash %.3f s (%.0f MiB/s); curl to /dev/null %.3f s (%.0f MiB/s), "
        "to a file %.3f s (%.0f MiB/s); throughput ratio ours/curl %.2f (/dev/null), %.2f "
        "(file)\n",
        name.c_str(), a, mib / a, c, mib / c, f, mib / f, c / a, f / a);
    std::printf("       download_update alone %.3f s (%.0f MiB/s); ratio to curl %.2f (/dev/null), %.2f (file)\n", b,
                mib / b, c / b, f / b);
    std::printf("       memory alone %.3f s; download_update alone less memory alone %.3f s\n", median(memory),
                b - median(memory));
    std::printf("       verify after the last byte (prehashed): median %.2f ms, max %.2f ms\n",
                median(verify_after) * 1000, *std::max_element(verify_after.begin(), verify_after.end()) * 1000);
    std::printf(
        "       download peak memory above resting (%.1f MiB): median %.1f MiB, max %.1f "
        "MiB = %.3f x the installer's size\n",
        median(resting_mb), extra, worst_extra, worst_extra / mib);
  }
  return 0;
}
