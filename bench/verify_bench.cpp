// Verifies one signed installer (default 256 MB of random bytes) with
// verify_update and with "minisign -V", alternately, several times each
// (argv: [runs, default 7] [megabytes, default 256]), for a prehashed ("ED")
// and a legacy ("Ed") signature made by minisign with a key pair generated
// for the run. Prints the median wall times and their ratios.
//
// verify_update gets the installer from memory, as the launcher holds it
// after the download; "read + verify_update" adds reading the file, which is
// what "minisign -V" does (from the page cache, as the file was just
// written), process start included.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "measures.hpp"
#include "platform/process.hpp"
#include "updater/signing/base64.hpp"
#include "updater/signing/verify.hpp"

namespace fs = std::filesystem;
using vesprin::platform::ProcessCommand;
using vesprin::platform::Stdio;

namespace {

using vesprin::bench::median;

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::vector<std::uint8_t> bytes(fs::file_size(path));
  std::ifstream file(path, std::ios::binary);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void minisign(const std::vector<std::string>& arguments) {
  ProcessCommand command;
  command.program = "minisign";
  command.arguments = arguments;
  command.standard_input = Stdio::null;
  command.standard_output = Stdio::null;
  const auto run = vesprin::platform::run_to_completion(command);
  if (!run || run->exit_code != 0) {
    std::fprintf(stderr, "minisign %s failed\n", arguments.front().c_str());
    std::exit(1);
  }
}

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
  const std::size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 256;

  std::string pattern = (fs::temp_directory_path() / "vesprin-bench-verify-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  const fs::path file = dir / "installer.exe";
  {
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    std::mt19937_64 random(1815);
    std::ofstream out(file, std::ios::binary);
    for (std::size_t i = 0; i < megabytes; ++i) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  const std::string pub = (dir / "key.pub").string();
  const std::string key = (dir / "key.key").string();
  minisign({"-G", "-W", "-p", pub, "-s", key});
  const std::string key_base64 = vesprin::updater::base64::encode(read_text(pub));

  std::printf("installer: %zu MiB, %d runs each, medians of wall time\n", megabytes, runs);
  for (const bool legacy : {false, true}) {
    const std::string sig = (dir / (legacy ? "legacy.minisig" : "prehashed.minisig")).string();
    // The trusted comment names the release, as the release tool writes it.
    std::vector<std::string> sign{
        "-S", "-s",          key,
        "-m", file.string(), "-x",
        sig,  "-t",          "timestamp:1735689600\tfile:installer.exe\tversion:0.2.0\tformat:nsis"};
    if (legacy) sign.push_back("-l");
    minisign(sign);
    const std::string sig_base64 = vesprin::updater::base64::encode(read_text(sig));
    const std::vector<std::uint8_t> installer = read_bytes(file);
    const vesprin::updater::OfferedRelease offered{"0.2.0", "nsis"};

    std::vector<double> ours, ours_with_read, tool;
    for (int i = 0; i < runs; ++i) {
      ours.push_back(seconds([&] {
        if (!vesprin::updater::verify_update(installer, sig_base64, key_base64, offered)) std::exit(2);
      }));
      ours_with_read.push_back(seconds([&] {
        const auto bytes = read_bytes(file);
        if (!vesprin::updater::verify_update(bytes, sig_base64, key_base64, offered)) std::exit(2);
      }));
      tool.push_back(seconds([&] { minisign({"-V", "-q", "-p", pub, "-m", file.string(), "-x", sig}); }));
    }
    const double a = median(ours), b = median(ours_with_read), c = median(tool);
    std::printf(
        "%s \"%s\": verify_update %.3f s, read + verify_update %.3f s, minisign -V %.3f s; "
        "ratio minisign/ours %.2f (in memory), %.2f (with read)\n",
        legacy ? "legacy" : "prehashed", legacy ? "Ed" : "ED", a, b, c, c / a, c / b);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
