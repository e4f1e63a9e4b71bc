#include "support/minisign_key.hpp"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/captured_run.hpp"
#include "support/files.hpp"
#include "updater/base64.hpp"

namespace vesprin::test {
namespace {

void minisign(const std::vector<std::string>& arguments, const std::string& input = {}) {
  const auto run = run_captured("minisign", arguments, input);
  if (!run) throw std::runtime_error("minisign " + arguments.at(0) + ": " + run.error().message);
  if (run->exit_code != 0) {
    throw std::runtime_error("minisign " + arguments.at(0) + " failed with exit code " +
                             std::to_string(run->exit_code) + ":\n" + run->standard_output + run->standard_error);
  }
}

}  // namespace

MinisignKey::MinisignKey() : MinisignKey(Options{}) {}

MinisignKey::MinisignKey(const Options& options) : password_(options.password) {
  std::vector<std::string> arguments{"-G", "-p", public_key_path().string(), "-s", secret_key_path().string()};
  if (password_.empty()) {
    arguments.push_back("-W");
    minisign(arguments);
  } else {
    // Asked twice: the password and its confirmation.
    minisign(arguments, password_ + "\n" + password_ + "\n");
  }
}

std::string MinisignKey::public_key_file() const { return read_file(public_key_path()); }

std::string MinisignKey::public_key() const { return base64::encode(public_key_file()); }

std::string MinisignKey::signature_file(const std::string& bytes, Mode mode,
                                        const std::optional<std::string>& trusted_comment) const {
  const auto file = dir_.path() / "payload.bin";
  const auto signature = dir_.path() / "payload.bin.minisig";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  std::vector<std::string> arguments{"-S",          "-s", secret_key_path().string(), "-m",
                                     file.string(), "-x", signature.string()};
  if (mode == Mode::Legacy) arguments.push_back("-l");
  if (trusted_comment) arguments.insert(arguments.end(), {"-t", *trusted_comment});
  minisign(arguments, password_.empty() ? std::string() : password_ + "\n");
  return read_file(signature);
}

std::string MinisignKey::sign(const std::string& bytes, Mode mode,
                              const std::optional<std::string>& trusted_comment) const {
  return base64::encode(signature_file(bytes, mode, trusted_comment));
}

}  // namespace vesprin::test
