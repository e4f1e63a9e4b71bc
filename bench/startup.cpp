// Start-up benchmark of the launcher against a bare GLFW + Dear ImGui +
// OpenGL window (see startup.cmake). For each program and run: the time from
// just before the process is started to the return of its first
// glfwSwapBuffers, its resident memory at that moment, and the frames it
// presents during 5 idle seconds (after 2 seconds to settle), and its
// resident memory after those. Prints every
// run and the medians; the goals are at most 1.10 times the bare window's
// time and 1.05 times its memory, and no idle frames.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "measures.hpp"
#include "platform/paths.hpp"
#include "support/xvfb.hpp"

namespace {

using vesprin::bench::median;
using vesprin::bench::monotonic_ns;

using vesprin::test::ProgramOptions;
using vesprin::test::Xvfb;

struct ProbeReading {
  std::uint64_t frames = 0;
  std::uint64_t first_frame_ns = 0;
  std::uint64_t rss_kb = 0;
};

std::optional<ProbeReading> read_probe(const std::filesystem::path& file) {
  std::ifstream in(file);
  ProbeReading reading;
  if (!(in >> reading.frames >> reading.first_frame_ns >> reading.rss_kb)) return std::nullopt;
  return reading;
}

struct RunResult {
  double startup_ms = 0;
  double rss_mb = 0;       // at the first frame
  double idle_rss_mb = 0;  // after the idle seconds
  std::uint64_t idle_frames = 0;
};

double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

std::optional<RunResult> run_once(const Xvfb& display, const std::filesystem::path& program, const std::string& title,
                                  const std::filesystem::path& work) {
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const auto probe = work / "probe.txt";

  ProgramOptions options;
  options.program = program;
  options.working_directory = work;
  options.environment = {{"LD_PRELOAD", VESPRIN_BENCH_SWAP_PROBE}, {"VESPRIN_BENCH_PROBE_FILE", probe.string()}};
  const std::uint64_t start_ns = monotonic_ns();
  auto started = display.start(options);
  if (!started) {
    std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), started.error().message.c_str());
    return std::nullopt;
  }
  auto& process = **started;

  std::optional<ProbeReading> first;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    first = read_probe(probe);
    if (first && first->frames > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!first || first->frames == 0) {
    std::fprintf(stderr, "%s presented no frame: %s\n", program.c_str(), process.standard_error().c_str());
    return std::nullopt;
  }

  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto before = read_probe(probe);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const auto after = read_probe(probe);

  RunResult result;
  result.startup_ms = static_cast<double>(first->first_frame_ns - start_ns) / 1e6;
  result.rss_mb = static_cast<double>(first->rss_kb) / 1024.0;
  result.idle_frames = before && after ? after->frames - before->frames : 0;
  result.idle_rss_mb = resident_mb(process.pid());

  if (auto window = display.wait_for_window(title); window) {
    (void)display.close_window(*window);
  }
  (void)process.wait_for_exit(std::chrono::seconds(20));
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  Xvfb display;
  const auto work = vesprin::platform::temp_directory() / ("vesprin-bench-startup-" + std::to_string(getpid()));
  // A copy of the launcher of this run's own: it runs once per program file,
  // and the build's file may be running elsewhere.
  const auto bin = vesprin::platform::temp_directory() / ("vesprin-bench-startup-bin-" + std::to_string(getpid()));
  std::filesystem::create_directories(bin);
  const auto launcher = bin / "vesprin-launcher";
  std::filesystem::copy_file(VESPRIN_BENCH_LAUNCHER, launcher, std::filesystem::copy_options::overwrite_existing);

  struct Subject {
    const char* name;
    std::filesystem::path program;
    std::string title;
    std::vector<RunResult> results;
  };
  Subject subjects[] = {{"bare window", VESPRIN_BENCH_BARE_WINDOW, "bare", {}},
                        {"launcher", launcher, "Vesprin Accord 1815", {}}};

  // One warm-up run each (file caches, fontconfig's cache), then the two in
  // turn so that both see the same machine load.
  for (int run = -1; run < runs; ++run) {
    for (Subject& subject : subjects) {
      auto result = run_once(display, subject.program, subject.title, work);
      if (!result) {
        std::filesystem::remove_all(bin);
        return 1;
      }
      if (run < 0) continue;
      std::printf("%-12s run %d: first frame %7.1f ms, resident %6.1f MB (idle %6.1f MB), idle frames %llu\n",
                  subject.name, run + 1, result->startup_ms, result->rss_mb, result->idle_rss_mb,
                  static_cast<unsigned long long>(result->idle_frames));
      subject.results.push_back(*result);
    }
  }
  std::filesystem::remove_all(work);
  std::filesystem::remove_all(bin);

  double startup[2];
  double rss[2];
  double idle_rss[2];
  std::uint64_t idle_max[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    std::vector<double> s;
    std::vector<double> r;
    std::vector<double> ir;
    for (const RunResult& result : subjects[i].results) {
      s.push_back(result.startup_ms);
      r.push_back(result.rss_mb);
      ir.push_back(result.idle_rss_mb);
      idle_max[i] = std::max(idle_max[i], result.idle_frames);
    }
    startup[i] = median(s);
    rss[i] = median(r);
    idle_rss[i] = median(ir);
    std::printf(
        "%-12s median of %d: first frame %7.1f ms, resident %6.1f MB (idle %6.1f MB), idle frames at most %llu\n",
        subjects[i].name, runs, startup[i], rss[i], idle_rss[i], static_cast<unsigned long long>(idle_max[i]));
  }
  const double time_ratio = startup[1] / startup[0];
  const double rss_ratio = rss[1] / rss[0];
  // Each launcher run over the bare window's run just before it: on a
  // machine whose load changes during the benchmark, a steadier figure than
  // the ratio of the two medians.
  std::vector<double> paired;
  for (int run = 0; run < runs; ++run) {
    paired.push_back(subjects[1].results[run].startup_ms / subjects[0].results[run].startup_ms);
  }
  std::printf(
      "launcher / bare: time %.2fx (%.2fx run by run), memory %.2fx at the first frame and %.2fx idle "
      "(goals: at most 1.10x time, 1.05x memory); idle frames %llu (goal 0)\n",
      time_ratio, median(paired), rss_ratio, idle_rss[1] / idle_rss[0], static_cast<unsigned long long>(idle_max[1]));
  return time_ratio <= 1.10 && rss_ratio <= 1.05 && idle_max[1] == 0 ? 0 : 2;
}
