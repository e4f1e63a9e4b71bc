// Preloaded into a benchmarked program (LD_PRELOAD): wraps glfwSwapBuffers
// and keeps, in the file named by VESPRIN_BENCH_PROBE_FILE, one line with
// the number of frames presented so far, the CLOCK_MONOTONIC time at which
// the first one was presented and the resident memory at that moment. With
// VESPRIN_BENCH_SMAPS_FILE set, /proc/self/smaps at that moment is copied
// there as well, for a closer look at where the memory is. With
// VESPRIN_BENCH_EXIT_AFTER_FIRST_FRAME set, the program ends right after its
// first frame, so that a timer from outside sees the start-up alone.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct GLFWwindow;

namespace {

std::uint64_t frames = 0;
std::uint64_t first_frame_ns = 0;
std::uint64_t first_frame_rss_kb = 0;

std::uint64_t resident_kb() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  if (read != 2) return 0;
  return static_cast<std::uint64_t>(resident) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

void copy_smaps() {
  const char* path = std::getenv("VESPRIN_BENCH_SMAPS_FILE");
  if (path == nullptr) return;
  std::FILE* in = std::fopen("/proc/self/smaps", "r");
  std::FILE* out = std::fopen(path, "w");
  char buffer[4096];
  std::size_t n = 0;
  while (in != nullptr && out != nullptr && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    std::fwrite(buffer, 1, n, out);
  }
  if (in != nullptr) std::fclose(in);
  if (out != nullptr) std::fclose(out);
}

void publish() {
  static int fd = -2;
  if (fd == -2) {
    const char* path = std::getenv("VESPRIN_BENCH_PROBE_FILE");
    fd = path != nullptr ? open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600) : -1;
  }
  if (fd < 0) return;
  char line[96];
  // Fixed width, so that every rewrite covers the last one whole.
  const int length = std::snprintf(
      line, sizeof line, "%020llu %020llu %020llu\n", static_cast<unsigned long long>(frames),
      static_cast<unsigned long long>(first_frame_ns), static_cast<unsigned long long>(first_frame_rss_kb));
  if (length > 0) (void)!pwrite(fd, line, static_cast<std::size_t>(length), 0);
}

}  // namespace

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
  using SwapBuffers = void (*)(GLFWwindow*);
  static const auto real = reinterpret_cast<SwapBuffers>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
  real(window);
  if (++frames == 1) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    first_frame_ns = static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
    first_frame_rss_kb = resident_kb();
    copy_smaps();
  }
  publish();
  // For timing the whole process from outside: it ends with its first frame.
  if (frames == 1 && std::getenv("VESPRIN_BENCH_EXIT_AFTER_FIRST_FRAME") != nullptr) _exit(0);
}
