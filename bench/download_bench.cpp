// The launcher's way to a verified installer against the pipeline a careful
// person would use, over HTTPS from a local server on 127.0.0.1, side by
// side in one run (argv: [runs, default 7] [megabytes, default 128]):
//
//   launcher   download_update, each chunk fed to a BackgroundVerification
//              (prepared beforehand with a prehashed signature that minisign
//              made for the run) as it arrives, then its finish(), as the
//              update flow does: the time to a verified installer in memory;
//   pipeline   curl writing the installer to a file, then "minisign -V" on
//              that file, timed together;
//   download   download_update alone (a callback that counts the bytes),
//              against curl writing the file alone, as throughputs.
//
// Each round runs all four, the launcher's side first in even rounds and
// the pipeline's in odd ones; the medians and their ratios are printed:
// launcher / pipeline time (less is better), download / curl throughput
// (more is better).
//
// The server runs in a process of its own, so that neither its copy of the
// installer nor its work counts against either side. Each download_update
// runs in a fresh child process, as the launcher's update does once per
// run: its peak resident memory (VmHWM) less its resident memory just
// before the download is what the download costs on top of the program.
//
// Where the launcher's time goes, measured apart, without the network:
// hashing the installer as InstallerVerification does (on one thread), and
// filling a fresh buffer of that size in 16 KiB pieces (libcurl's chunk
// size), in a fresh process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "build_config.hpp"
#include "measures.hpp"
#include "platform/growing_buffer.hpp"
#include "platform/process.hpp"
#include "support/https_server.hpp"
#include "support/minisign_key.hpp"
#include "support/temp_dir.hpp"
#include "updater/release/download.hpp"
#include "updater/release/update_flow.hpp"
#include "updater/signing/background_verification.hpp"
#include "updater/signing/verify.hpp"

namespace {

using vesprin::bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vesprin::test::TestCertificates;
using vesprin::test::TestServer;

constexpr const char* kPath = "/installer.exe";
constexpr std::size_t kPiece = 16 << 10;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

// Runs `work` in a fresh child process and returns the plain value it
// produced there; exits when the child fails.
template <class Result>
Result in_child(const std::function<Result()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) std::exit(1);
  if (pid == 0) {
    ::close(fds[0]);
    const Result result = work();
    write_all(fds[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(fds[1]);
  Result result{};
  const bool got = read_all(fds[0], &result, sizeof result);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!got) std::exit(2);
  return result;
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

// Its prehashed signature, as the manifest carries it and as minisign's
// file, and the public key as the launcher and minisign take them.
struct Release {
  std::string signature;
  std::string public_key;
  fs::path signature_file;
  fs::path public_key_file;
};

struct ServerProcess {
  pid_t pid = -1;
  int port = 0;
  int control = -1;  // closing it ends the server
};

// A server process that serves `size` random bytes at kPath over HTTPS,
// with a Content-Length, in pieces of at most 1 MiB.
ServerProcess start_server(std::size_t size, const TestCertificates& certificates) {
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
    TestServer server(TestServer::Scheme::Https, 0, certificates);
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
  double seconds = 0;         // to the installer in memory, verified when asked
  double finish_seconds = 0;  // of that, finish() after the last byte
  long resting_kb = 0;
  long peak_kb = 0;
  std::uint64_t bytes = 0;
  bool ok = false;
};

// download_update in a fresh child process; given a release, each chunk is
// hashed behind the download as it arrives, as the launcher's update does,
// and the verdict follows.
Download download_in_child(const std::string& url, const std::string& ca_file, const Release* release) {
  return in_child<Download>([&] {
    vesprin::updater::PendingUpdate pending;
    pending.installer_url = url;
    vesprin::updater::HttpOptions options = vesprin::updater::default_download_http_options(pending);
    options.extra_ca_file = ca_file;
    Download d;
    std::uint64_t counted = 0;
    d.resting_kb = status_kb("VmRSS");
    const auto start = Clock::now();
    auto installer = vesprin::updater::reserve_installer_buffer(options);
    if (!installer) return d;
    std::optional<vesprin::updater::BackgroundVerification> verification;
    if (release) verification.emplace(release->signature, release->public_key);
    const auto result = vesprin::updater::download_update(
        pending, *installer,
        [&](std::span<const std::uint8_t> chunk, std::optional<std::uint64_t>) {
          if (verification) verification->add(chunk);
          counted += chunk.size();
        },
        [] {}, options);
    if (!result) {
      std::fprintf(stderr, "download_update: %s\n", result.error().message.c_str());
      return d;
    }
    bool verified = true;
    if (verification) {
      const auto finishing = Clock::now();
      const auto verdict = verification->finish(installer->bytes(), {"0.2.0", "nsis"});
      d.finish_seconds = seconds_since(finishing);
      if (!verdict) std::fprintf(stderr, "verification: %s\n", verdict.error().message.c_str());
      verified = verdict.has_value();
    }
    d.seconds = seconds_since(start);
    d.bytes = installer->size();
    d.ok = counted == installer->size() && verified;
    d.peak_kb = status_kb("VmHWM");
    return d;
  });
}

// Seconds a tool takes, or an exit when it fails.
double tool_seconds(const std::string& program, const std::vector<std::string>& arguments) {
  vesprin::platform::ProcessCommand command;
  command.program = program;
  command.arguments = arguments;
  command.standard_input = vesprin::platform::Stdio::null;
  command.standard_output = vesprin::platform::Stdio::null;
  const auto start = Clock::now();
  const auto run = vesprin::platform::run_to_completion(command);
  const double seconds = seconds_since(start);
  if (!run || run->exit_code != 0) {
    std::fprintf(stderr, "%s failed%s\n", program.c_str(), run ? "" : ": cannot start it (is it installed?)");
    std::exit(2);
  }
  return seconds;
}

double curl_to_file_seconds(const std::string& url, const std::string& ca_file, const fs::path& output) {
  return tool_seconds("curl",
                      {"--cacert", ca_file, "--silent", "--show-error", "--fail", "--output", output.string(), url});
}

double minisign_seconds(const Release& release, const fs::path& file) {
  return tool_seconds("minisign", {"-V", "-q", "-p", release.public_key_file.string(), "-m", file.string(), "-x",
                                   release.signature_file.string()});
}

// Hashing the installer in memory, chunk by chunk, and the verdict.
double hash_alone_seconds(const std::string& installer, const Release& release) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(installer.data()), installer.size());
  const auto start = Clock::now();
  vesprin::updater::InstallerVerification verification(release.signature, release.public_key);
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    verification.add(bytes.subspan(at, std::min(kPiece, bytes.size() - at)));
  }
  if (!verification.finish(bytes, {"0.2.0", "nsis"})) std::exit(2);
  return seconds_since(start);
}

// Filling a fresh buffer with `size` bytes in libcurl-sized pieces, in a
// fresh process.
double buffer_alone_seconds(std::size_t size) {
  return in_child<double>([size] {
    const std::vector<std::uint8_t> piece(kPiece, 0x5a);
    const auto start = Clock::now();
    auto buffer = vesprin::platform::GrowingBuffer::reserve(vesprin::MAX_INSTALLER_BYTES);
    if (!buffer) std::_Exit(1);
    for (std::size_t at = 0; at < size; at += kPiece) {
      if (!buffer->append(std::span(piece).first(std::min(kPiece, size - at)))) std::_Exit(1);
    }
    return seconds_since(start);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  const std::size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 128;
  const std::size_t size = megabytes << 20;
  ::signal(SIGPIPE, SIG_IGN);

  // Made before any process is forked; removed when this process ends.
  const TestCertificates& certificates = TestCertificates::generated();
  const std::string ca_file = certificates.ca_cert.string();
  const vesprin::test::TempDir folder("vesprin-bench-download-");
  const fs::path output = folder.path() / "installer.exe";
  const std::string installer = installer_bytes(size);
  const vesprin::test::MinisignKey key;
  Release release{key.sign_release(installer), key.public_key(), folder.path() / "installer.exe.minisig",
                  key.public_key_path()};
  std::ofstream(release.signature_file, std::ios::binary) << key.release_signature_file(installer);

  ServerProcess server = start_server(size, certificates);
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port) + kPath;

  std::vector<double> launcher, pipeline, curl_file, minisign, alone, finish, extra_mib, resting_mib;
  auto launcher_side = [&] {
    const Download verified = download_in_child(url, ca_file, &release);
    const Download counted = download_in_child(url, ca_file, nullptr);
    if (!verified.ok || !counted.ok || verified.bytes != size || counted.bytes != size) {
      std::fprintf(stderr, "the launcher's download failed\n");
      std::exit(2);
    }
    launcher.push_back(verified.seconds);
    finish.push_back(verified.finish_seconds);
    alone.push_back(counted.seconds);
    extra_mib.push_back(static_cast<double>(verified.peak_kb - verified.resting_kb) / 1024.0);
    resting_mib.push_back(static_cast<double>(verified.resting_kb) / 1024.0);
  };
  auto pipeline_side = [&] {
    const double fetched = curl_to_file_seconds(url, ca_file, output);
    const double checked = minisign_seconds(release, output);
    curl_file.push_back(fetched);
    minisign.push_back(checked);
    pipeline.push_back(fetched + checked);
    std::error_code ignored;
    fs::remove(output, ignored);
  };
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 0) {
      launcher_side();
      pipeline_side();
    } else {
      pipeline_side();
      launcher_side();
    }
  }
  stop_server(server);

  std::vector<double> hash, buffer;
  for (int i = 0; i < runs; ++i) {
    hash.push_back(hash_alone_seconds(installer, release));
    buffer.push_back(buffer_alone_seconds(size));
  }

  const double mib = static_cast<double>(megabytes);
  const double l = median(launcher), p = median(pipeline), c = median(curl_file), a = median(alone);
  std::printf("installer: %zu MiB over HTTPS from 127.0.0.1, %d rounds, medians of wall time\n", megabytes, runs);
  std::printf("verified installer: launcher %.3f s; curl to a file %.3f s + minisign -V %.3f s = %.3f s\n", l, c,
              median(minisign), p);
  std::printf("  ratio launcher / pipeline: %.2f (less is better)\n", l / p);
  std::printf("download alone: launcher %.3f s (%.0f MiB/s); curl to a file %.3f s (%.0f MiB/s)\n", a, mib / a, c,
              mib / c);
  std::printf("  throughput ratio launcher / curl: %.2f (more is better)\n", c / a);
  std::printf("  after the last byte: finish() (the hashing left behind, then the verdict) %.1f ms\n",
              median(finish) * 1000);
  std::printf("launcher's parts without the network: hashing %.3f s, filling the buffer %.3f s\n", median(hash),
              median(buffer));
  const double worst = *std::max_element(extra_mib.begin(), extra_mib.end());
  std::printf(
      "download's peak memory above resting (%.1f MiB): median %.1f MiB, max %.1f MiB = %.3f x the "
      "installer's size\n",
      median(resting_mib), median(extra_mib), worst, worst / mib);
  return 0;
}
