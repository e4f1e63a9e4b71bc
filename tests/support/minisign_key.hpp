// A minisign key pair made by the real minisign tool, and signatures made
// with it: as file texts, and in the Base64 forms the launcher holds and the
// release manifest carries. The pair lives in a temporary folder created
// when the object is made and removed with it.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace vesprin::test {

// The release a signature is made for, as the launcher is offered it.
struct SignedRelease {
  std::string version = "0.2.0";
  std::string format = "nsis";
};

class MinisignKey {
 public:
  struct Options {
    // Empty: the secret key is stored unencrypted (minisign -G -W).
    // Otherwise it is encrypted with this password, which sign() gives
    // minisign on its standard input.
    std::string password;
  };

  // How a signature covers the bytes.
  enum class Mode {
    Prehashed,  // minisign's default: algorithm "ED"
    Legacy,     // the bytes themselves (minisign -S -l): algorithm "Ed"
  };

  // Both throw std::runtime_error, with minisign's own messages, when the
  // minisign tool fails.
  MinisignKey();
  explicit MinisignKey(const Options& options);

  // The text of the public-key file, and its Base64.
  [[nodiscard]] std::string public_key_file() const;
  [[nodiscard]] std::string public_key() const;

  using Release = SignedRelease;

  // The trusted comment the release tool writes for `release`:
  // "timestamp:1735689600\tfile:setup.exe\tversion:{version}\tformat:{format}".
  [[nodiscard]] static std::string release_comment(const Release& release);

  // The text of the signature file of `bytes`, and its Base64. The trusted
  // comment is minisign's own (timestamp and file fields, without version
  // or format, which the launcher refuses) unless one is given.
  [[nodiscard]] std::string signature_file(const std::string& bytes, Mode mode = Mode::Prehashed,
                                           const std::optional<std::string>& trusted_comment = std::nullopt) const;
  [[nodiscard]] std::string sign(const std::string& bytes, Mode mode = Mode::Prehashed,
                                 const std::optional<std::string>& trusted_comment = std::nullopt) const;

  // The same, signed for `release` as the release tool signs: what the
  // launcher accepts when it is offered that release.
  [[nodiscard]] std::string release_signature_file(const std::string& bytes, const Release& release = {},
                                                   Mode mode = Mode::Prehashed) const;
  [[nodiscard]] std::string sign_release(const std::string& bytes, const Release& release = {},
                                         Mode mode = Mode::Prehashed) const;

  // The pair's files, for tools that take them by path.
  [[nodiscard]] std::filesystem::path public_key_path() const { return dir_.path() / "key.pub"; }
  [[nodiscard]] std::filesystem::path secret_key_path() const { return dir_.path() / "key.sec"; }

 private:
  TempDir dir_{"vesprin-minisign-"};
  std::string password_;
};

// The Base64 of a signature file (as the manifest carries it) with the
// algorithm id of its second line replaced by `algorithm` ("Ed" or "ED").
// Neither signature covers the id.
[[nodiscard]] std::string with_signature_algorithm(const std::string& signature_base64, const std::string& algorithm);

// The 64-byte BLAKE2b-512 hash (no key) of `bytes`: what a prehashed ("ED")
// signature signs.
[[nodiscard]] std::string blake2b_512(const std::string& bytes);

}  // namespace vesprin::test
