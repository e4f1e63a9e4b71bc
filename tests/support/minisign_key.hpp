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

  // The text of the signature file of `bytes`, and its Base64. The trusted
  // comment is minisign's own (timestamp and file fields, without version
  // or format) unless one is given.
  [[nodiscard]] std::string signature_file(const std::string& bytes, Mode mode = Mode::Prehashed,
                                           const std::optional<std::string>& trusted_comment = std::nullopt) const;
  [[nodiscard]] std::string sign(const std::string& bytes, Mode mode = Mode::Prehashed,
                                 const std::optional<std::string>& trusted_comment = std::nullopt) const;

  // The pair's files, for tools that take them by path.
  [[nodiscard]] std::filesystem::path public_key_path() const { return dir_.path() / "key.pub"; }
  [[nodiscard]] std::filesystem::path secret_key_path() const { return dir_.path() / "key.sec"; }

 private:
  TempDir dir_{"vesprin-minisign-"};
  std::string password_;
};

}  // namespace vesprin::test
