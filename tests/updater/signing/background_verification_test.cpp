// BackgroundVerification's thread against the end of a download, in both
// builds: the records are well formed but signed by no one (all-zero keys),
// so no minisign tool is needed and every verdict is the same failure, after
// the thread has hashed every byte.
#include "updater/signing/background_verification.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "updater/signing/base64.hpp"

namespace vesprin::updater {
namespace {

const std::string KEY_ID = "\x01\x02\x03\x04\x05\x06\x07\x08";

std::string minisign_text(const std::string& comment, const std::string& record) {
  return "untrusted comment: " + comment + "\n" + base64::encode(record) + "\n";
}

// A public key file and a prehashed ("ED") signature file with the same
// key id, each base64-encoded whole, as latest.json and the build carry them.
std::string unsigned_key() { return base64::encode(minisign_text("key", "Ed" + KEY_ID + std::string(32, '\0'))); }
std::string unsigned_signature() {
  return base64::encode(minisign_text("signature", "ED" + KEY_ID + std::string(64, '\0')) +
                        "trusted comment: timestamp:0\tversion:0.2.0\tformat:nsis\n" +
                        base64::encode(std::string(64, '\0')) + "\n");
}

// The end of a download races the thread's going to sleep: finish() must
// reach the thread wherever it is in its loop. Many short verifications end
// at every moment of it; a wake-up that got lost would hang here.
TEST(BackgroundVerification, FinishesWheneverTheEndComes) {
  std::vector<std::uint8_t> installer(48 << 10);
  for (std::size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
  const std::span<const std::uint8_t> bytes(installer);
  const std::string signature = unsigned_signature();
  const std::string key = unsigned_key();
  for (int run = 0; run < 2000; ++run) {
    BackgroundVerification verification(signature, key);
    for (std::size_t at = 0; at < bytes.size(); at += 16384) verification.add(bytes.subspan(at, 16384));
    const auto verdict = verification.finish(bytes, OfferedRelease{"0.2.0", "nsis"});
    ASSERT_FALSE(verdict.has_value()) << "run " << run;
    ASSERT_EQ(verdict.error().message, "The signature verification failed") << "run " << run;
  }
}

}  // namespace
}  // namespace vesprin::updater
