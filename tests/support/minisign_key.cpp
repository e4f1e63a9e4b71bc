/*
 * Runs the minisign command to make a key pair and sign bytes, then encodes or edits what it
 * wrote. Signing always goes through signature_file, which writes the payload into the object's
 * folder, runs the tool and reads the signature back; the other signing methods add a release
 * comment or Base64. The calls of one object share the same two file paths, so they must not
 * overlap.
 */
#include "support/minisign_key.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/captured_run.hpp"
#include "support/files.hpp"
#include "updater/signing/base64.hpp"

namespace vesprin::test {
namespace {

// Turns both kinds of failure, no run result and a nonzero exit code, into exceptions. The
// arguments must not be empty, as the first one names the action in the message.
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

std::string MinisignKey::public_key() const { return updater::base64::encode(public_key_file()); }

std::string MinisignKey::signature_file(const std::string& bytes, Mode mode,
                                        const std::optional<std::string>& trusted_comment) const {
  const auto file = dir_.path() / "payload.bin";
  const auto signature = dir_.path() / "payload.bin.minisig";
  // The temporary stream is closed at the end of this statement, so the whole payload is on disk
  // before minisign reads it.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  std::vector<std::string> arguments{"-S",          "-s", secret_key_path().string(), "-m",
                                     file.string(), "-x", signature.string()};
  if (mode == Mode::Legacy) arguments.push_back("-l");
  if (trusted_comment) arguments.insert(arguments.end(), {"-t", *trusted_comment});
  // Signing asks for the password once, unlike key creation, so a single line is passed.
  minisign(arguments, password_.empty() ? std::string() : password_ + "\n");
  return read_file(signature);
}

std::string MinisignKey::sign(const std::string& bytes, Mode mode,
                              const std::optional<std::string>& trusted_comment) const {
  return updater::base64::encode(signature_file(bytes, mode, trusted_comment));
}

std::string MinisignKey::release_comment(const Release& release) {
  return "timestamp:1735689600\tfile:setup.exe\tversion:" + release.version + "\tformat:" + release.format;
}

std::string MinisignKey::release_signature_file(const std::string& bytes, const Release& release, Mode mode) const {
  return signature_file(bytes, mode, release_comment(release));
}

std::string MinisignKey::sign_release(const std::string& bytes, const Release& release, Mode mode) const {
  return updater::base64::encode(release_signature_file(bytes, release, mode));
}

std::string with_signature_algorithm(const std::string& signature_base64, const std::string& algorithm) {
  const auto file = updater::base64::decode(signature_base64);
  if (!file || algorithm.size() != 2) throw std::runtime_error("with_signature_algorithm: not a signature");
  std::string text(file->begin(), file->end());
  // Without a newline find gives npos, and npos + 1 wraps to 0; that is why start == 0 below means
  // there is no second line.
  const std::size_t start = text.find('\n') + 1;
  const std::size_t end = text.find('\n', start);
  if (start == 0 || end == std::string::npos) throw std::runtime_error("with_signature_algorithm: too few lines");
  auto line = updater::base64::decode(std::string_view(text).substr(start, end - start));
  // The decoded line is 2 bytes of algorithm id, 8 of key id and 64 of signature, 74 in all. Only
  // the first two change, so the encoded line keeps its length.
  if (!line || line->size() != 74) throw std::runtime_error("with_signature_algorithm: bad signature line");
  (*line)[0] = static_cast<std::uint8_t>(algorithm[0]);
  (*line)[1] = static_cast<std::uint8_t>(algorithm[1]);
  text.replace(start, end - start, updater::base64::encode(*line));
  return updater::base64::encode(text);
}

std::string blake2b_512(const std::string& bytes) {
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), hash, &size, EVP_blake2b512(), nullptr) != 1 || size != 64) {
    throw std::runtime_error("blake2b_512: the digest failed");
  }
  // The hash may contain zero bytes, so its length is passed explicitly.
  return std::string(reinterpret_cast<const char*>(hash), size);
}

}  // namespace vesprin::test
