// Start-up benchmark of the Windows launcher under Wine against the bare
// window built with the same MinGW-w64 toolchain and static libraries (see
// startup_wine.cmake). Both run in a private Xvfb with one warm wineserver,
// in turn (bare, launcher, bare, launcher, ...). For each run: the time from
// just before `wine` is started to the first frame on the screen, and the
// process's resident memory one second later. Prints every run, the medians
// and the median of the pairs' ratios; the goals are at most 1.10 times the
// bare window's time and 1.05 times its memory.
//
// The first frame is seen from outside, so that neither program carries a
// hook: the window's area of the screen, read with XGetImage every few
// milliseconds, holds more than one colour (before its first frame a new
// window is one flat colour; both programs' first frames draw text on a
// background). Both programs are timed the same way, so the polling's delay
// of a millisecond or two is in both.
//
// The memory is the Linux process's resident set (VmRSS) of the program's
// process: `wine` runs the Windows program in the process it was started as.
// That is the figure Wine itself gives a Windows program as its working set
// (it reads it from the same place), so no helper inside the prefix is
// needed; RssAnon and RssFile are printed beside it, the program's own
// memory apart from the mapped files (Wine's DLLs, the same for both).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "measures.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "support/xvfb.hpp"

namespace {

using vesprin::bench::median;
using vesprin::bench::monotonic_ns;

using vesprin::test::ProgramOptions;
using vesprin::test::Xvfb;
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct Memory {
  double rss_mb = 0;
  double anon_mb = 0;
  double file_mb = 0;
};

Memory memory_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  Memory memory;
  std::string line;
  const auto mb = [&](std::size_t prefix) { return std::stod(line.substr(prefix)) / 1024.0; };
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) memory.rss_mb = mb(6);
    if (line.rfind("RssAnon:", 0) == 0) memory.anon_mb = mb(8);
    if (line.rfind("RssFile:", 0) == 0) memory.file_mb = mb(8);
  }
  return memory;
}

std::string command_of(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// A program of the search path, by name (the programs here are started
// without a search).
std::filesystem::path on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const auto candidate = std::filesystem::path(folders.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

// The bench's own connection to the display, for finding the window and
// reading its pixels without a tool's start-up in the way.
class XScreen {
 public:
  explicit XScreen(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
    // Windows come and go while the tree is read: a window gone is no error.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XScreen() { XCloseDisplay(display_); }
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  // The rectangle on the screen of the mapped window titled `title`, if
  // there is one now.
  std::optional<XRectangle> find(const std::string& title) const { return find_in(DefaultRootWindow(display_), title); }

  // Whether the rectangle of the screen holds more than one colour.
  bool drawn(const XRectangle& area) const {
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool varied = false;
    for (int y = 0; y < image->height && !varied; y += 2) {
      for (int x = 0; x < image->width && !varied; ++x) varied = XGetPixel(image, x, y) != first;
    }
    XDestroyImage(image);
    return varied;
  }

 private:
  std::optional<XRectangle> find_in(Window window, const std::string& title) const {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return std::nullopt;
    std::unique_ptr<Window, int (*)(void*)> owned(children, XFree);
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
        const bool match = title == name;
        XFree(name);
        if (match) {
          int x = 0;
          int y = 0;
          Window child = 0;
          XTranslateCoordinates(display_, children[i], root, 0, 0, &x, &y, &child);
          XRectangle area{static_cast<short>(std::max(x, 0)), static_cast<short>(std::max(y, 0)),
                          static_cast<unsigned short>(attributes.width),
                          static_cast<unsigned short>(attributes.height)};
          return area;
        }
      }
      if (auto found = find_in(children[i], title)) return found;
    }
    return std::nullopt;
  }

  Display* display_;
};

struct RunResult {
  double startup_ms = 0;
  Memory memory;  // one second after the first frame
  std::string process;
};

std::optional<RunResult> run_once(const Xvfb& display, const XScreen& screen, const Environment& wine,
                                  const std::filesystem::path& program, const std::string& title,
                                  const std::filesystem::path& work) {
  ProgramOptions options;
  options.program = on_path("wine");
  options.arguments = {program.string()};
  options.working_directory = work;
  options.environment = wine;
  const std::uint64_t start_ns = monotonic_ns();
  auto started = display.start(options);
  if (!started) {
    std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), started.error().message.c_str());
    return std::nullopt;
  }
  auto& process = **started;

  std::optional<std::uint64_t> first_frame_ns;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!first_frame_ns && std::chrono::steady_clock::now() < deadline && process.running()) {
    if (const auto area = screen.find(title); area && screen.drawn(*area)) first_frame_ns = monotonic_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!first_frame_ns) {
    std::fprintf(stderr, "%s showed no frame: %s\n", program.c_str(), process.standard_error().c_str());
    return std::nullopt;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));

  RunResult result;
  result.startup_ms = static_cast<double>(*first_frame_ns - start_ns) / 1e6;
  result.memory = memory_of(process.pid());
  result.process = command_of(process.pid());
  // For a closer look at where the memory is: the process's map at that
  // moment, into the folder VESPRIN_BENCH_SMAPS_DIR names.
  if (const char* dir = std::getenv("VESPRIN_BENCH_SMAPS_DIR"); dir != nullptr) {
    std::ifstream in("/proc/" + std::to_string(process.pid()) + "/smaps");
    std::ofstream(std::filesystem::path(dir) / (program.stem().string() + ".smaps")) << in.rdbuf();
  }

  if (auto window = display.wait_for_window(title); window) (void)display.close_window(*window);
  if (!process.wait_for_exit(std::chrono::seconds(20))) {
    std::fprintf(stderr, "%s did not close its window in time\n", program.c_str());
  }
  return result;
}

// Runs a Wine tool of the prefix to its end.
bool run_wine_tool(const std::vector<std::string>& command, const Environment& wine) {
  ProgramOptions options;
  options.program = on_path(command.front());
  options.arguments.assign(command.begin() + 1, command.end());
  options.environment = wine;
  auto started = vesprin::test::start_program(options);
  return started && (*started)->wait_for_exit(std::chrono::minutes(5)).value_or(1) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <Windows build folder> [runs]\n", argv[0]);
    return 1;
  }
  const std::filesystem::path build = std::filesystem::absolute(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const auto bare_exe = build / "bench" / "vesprin_bench_bare_window.exe";
  const auto launcher_exe = build / "src" / "vesprin-launcher-offline.exe";
  for (const auto& file : {bare_exe, launcher_exe}) {
    if (!std::filesystem::exists(file)) {
      std::fprintf(stderr, "%s is missing: build the Windows bench (bench/startup_wine.sh)\n", file.c_str());
      return 1;
    }
  }

  // The benchmark's own prefix, with the stand-in for the Windows font the
  // launcher draws with (as in the Windows test stage).
  const auto prefix = build / "bench-wineprefix";
  const Environment wine = {{"WINEPREFIX", prefix.string()},
                            {"WINEDEBUG", "-all"},
                            {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"}};
  if (!std::filesystem::exists(prefix / "system.reg")) {
    std::printf("creating the Wine prefix %s\n", prefix.c_str());
    (void)run_wine_tool({"wineboot", "--init"}, wine);
    (void)run_wine_tool({"wineserver", "-w"}, wine);
  }
  const auto fonts = prefix / "drive_c" / "windows" / "Fonts";
  std::filesystem::create_directories(fonts);
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", fonts / "segoeui.ttf",
                             std::filesystem::copy_options::overwrite_existing);
  // A warm wineserver for the whole run, serving the prefix before the first
  // program starts.
  if (!run_wine_tool({"wineserver", "-p"}, wine) || !run_wine_tool({"wine", "cmd.exe", "/c", "exit"}, wine)) {
    std::fprintf(stderr, "Wine does not start in %s\n", prefix.c_str());
    return 1;
  }

  Xvfb display;
  XScreen screen(display.display());
  const auto work = vesprin::platform::temp_directory() / ("vesprin-bench-wine-" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  // Copies of this run's own: the launcher runs once per program file, and
  // lists the versions beside it (none here).
  const auto launcher = work / "vesprin-launcher.exe";
  const auto bare = work / "bare_window.exe";
  std::filesystem::copy_file(launcher_exe, launcher, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(bare_exe, bare, std::filesystem::copy_options::overwrite_existing);

  struct Subject {
    const char* name;
    std::filesystem::path program;
    std::string title;
    std::vector<RunResult> results;
  };
  Subject subjects[] = {{"bare window", bare, "bare", {}}, {"launcher", launcher, "Vesprin Accord 1815", {}}};

  int status = 0;
  // One warm-up run each, then the two in turn so that both see the same
  // machine load.
  for (int run = -1; run < runs && status == 0; ++run) {
    for (Subject& subject : subjects) {
      auto result = run_once(display, screen, wine, subject.program, subject.title, work);
      if (!result) {
        status = 1;
        break;
      }
      if (run < 0) continue;
      std::printf(
          "%-12s run %d: first frame %7.1f ms, resident 1 s later %6.1f MB (anonymous %6.1f, files %6.1f; %s)\n",
          subject.name, run + 1, result->startup_ms, result->memory.rss_mb, result->memory.anon_mb,
          result->memory.file_mb, result->process.c_str());
      subject.results.push_back(*result);
    }
  }
  (void)run_wine_tool({"wineserver", "-k"}, wine);
  std::filesystem::remove_all(work);
  if (status != 0) return status;

  double startup[2];
  double rss[2];
  for (int i = 0; i < 2; ++i) {
    std::vector<double> s;
    std::vector<double> r;
    std::vector<double> a;
    for (const RunResult& result : subjects[i].results) {
      s.push_back(result.startup_ms);
      r.push_back(result.memory.rss_mb);
      a.push_back(result.memory.anon_mb);
    }
    startup[i] = median(s);
    rss[i] = median(r);
    std::printf("%-12s median of %d: first frame %7.1f ms, resident 1 s later %6.1f MB (anonymous %6.1f MB)\n",
                subjects[i].name, runs, startup[i], rss[i], median(a));
  }
  // Each launcher run over the bare window's run just before it: on a
  // machine whose load changes during the benchmark, a steadier figure than
  // the ratio of the two medians.
  std::vector<double> time_pairs;
  std::vector<double> memory_pairs;
  for (int run = 0; run < runs; ++run) {
    time_pairs.push_back(subjects[1].results[run].startup_ms / subjects[0].results[run].startup_ms);
    memory_pairs.push_back(subjects[1].results[run].memory.rss_mb / subjects[0].results[run].memory.rss_mb);
  }
  const double time_ratio = median(time_pairs);
  const double memory_ratio = median(memory_pairs);
  std::printf(
      "launcher / bare under Wine, medians of the pairs: time %.2fx, memory %.2fx (medians' ratios %.2fx, %.2fx; "
      "goals: at most 1.10x time, 1.05x memory)\n",
      time_ratio, memory_ratio, startup[1] / startup[0], rss[1] / rss[0]);
  return time_ratio <= 1.10 && memory_ratio <= 1.05 ? 0 : 2;
}
