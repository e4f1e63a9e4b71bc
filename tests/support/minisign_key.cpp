#include "support/minisign_key.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "updater/base64.hpp"

namespace vesprin::test {
namespace {

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void run(const std::string& command) {
  const std::string full = command + " </dev/null >/dev/null 2>&1";
  if (std::system(full.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

MinisignKey::MinisignKey() {
  run("minisign -G -W -p '" + (dir_.path() / "key.pub").string() + "' -s '" +
      (dir_.path() / "key.sec").string() + "'");
}

std::string MinisignKey::public_key() const { return base64::encode(read(dir_.path() / "key.pub")); }

std::string MinisignKey::sign(const std::string& bytes) const {
  const auto file = dir_.path() / "payload.bin";
  std::ofstream(file, std::ios::binary) << bytes;
  run("minisign -S -s '" + (dir_.path() / "key.sec").string() + "' -m '" + file.string() + "'");
  return base64::encode(read(dir_.path() / "payload.bin.minisig"));
}

}  // namespace vesprin::test
