// BackgroundVerification's thread against the end of a download, in both
// builds: the key pair and the prehashed signature are made here with
// libsodium, in minisign's record layout, so that no minisign tool is needed
// (the Windows build runs this under Wine) and yet every verdict tells right
// hashing from wrong: the signed bytes must verify and a copy with one byte
// changed must not, after the thread has hashed every byte of either.
#include "updater/signing/background_verification.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "updater/signing/base64.hpp"

namespace vesprin::updater {
namespace {

const std::string KEY_ID = "\x01\x02\x03\x04\x05\x06\x07\x08";
const std::string TRUSTED_COMMENT = "timestamp:0\tversion:0.2.0\tformat:nsis";

std::string as_text(std::span<const unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string minisign_text(const std::string& comment, const std::string& record) {
  return "untrusted comment: " + comment + "\n" + base64::encode(record) + "\n";
}

// A minisign key pair made with libsodium, and prehashed ("ED") signatures
// with it: the signature of the bytes' BLAKE2b-512 hash, then the global
// signature of that signature and the trusted comment. Both texts are
// base64-encoded whole, as latest.json and the build carry them.
class SodiumSigner {
 public:
  SodiumSigner() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
  }

  [[nodiscard]] std::string public_key() const {
    return base64::encode(minisign_text("test key", "Ed" + KEY_ID + as_text(public_key_)));
  }

  [[nodiscard]] std::string sign(std::span<const std::uint8_t> bytes) const {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes.data(), bytes.size(), nullptr, 0);
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), secret_key_.data());
    const std::string global_message = as_text(signature) + TRUSTED_COMMENT;
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_key_.data());
    return base64::encode(minisign_text("test signature", "ED" + KEY_ID + as_text(signature)) +
                          "trusted comment: " + TRUSTED_COMMENT + "\n" + base64::encode(as_text(global)) + "\n");
  }

 private:
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

// The end of a download races the thread's going to sleep: finish() must
// reach the thread wherever it is in its loop. Many short verifications end
// at every moment of it; a wake-up that got lost would hang here, and a
// chunk hashed twice, or not at all, would turn one of the verdicts round.
TEST(BackgroundVerification, FinishesWheneverTheEndComes) {
  std::vector<std::uint8_t> installer(48 << 10);
  for (std::size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
  std::vector<std::uint8_t> altered = installer;
  altered[installer.size() - 100] ^= 0x01;  // in the last of three chunks
  const SodiumSigner signer;
  const std::string signature = signer.sign(installer);
  const std::string key = signer.public_key();
  for (int run = 0; run < 2000; ++run) {
    const bool right = run % 2 == 0;
    const std::span<const std::uint8_t> bytes(right ? installer : altered);
    BackgroundVerification verification(signature, key);
    for (std::size_t at = 0; at < bytes.size(); at += 16384) verification.add(bytes.subspan(at, 16384));
    const auto verdict = verification.finish(bytes, OfferedRelease{"0.2.0", "nsis"});
    if (right) {
      ASSERT_TRUE(verdict.has_value()) << "run " << run << ": " << verdict.error().message;
    } else {
      ASSERT_FALSE(verdict.has_value()) << "run " << run;
      ASSERT_EQ(verdict.error().message, "The signature verification failed") << "run " << run;
    }
  }
}

}  // namespace
}  // namespace vesprin::updater
