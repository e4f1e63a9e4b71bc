// A minisign key pair made by the real minisign tool, and signatures made
// with it, in the Base64 forms the launcher holds and the release manifest
// carries. The pair lives in a temporary folder created when the object is
// made and removed with it.
#pragma once
#include <string>

#include "support/temp_dir.hpp"

namespace vesprin::test {

class MinisignKey {
 public:
  // Throws std::runtime_error when the minisign tool fails.
  MinisignKey();

  // Base64 of the public-key file.
  [[nodiscard]] std::string public_key() const;
  // Base64 of the signature file of `bytes` (prehashed, minisign's default).
  [[nodiscard]] std::string sign(const std::string& bytes) const;

 private:
  TempDir dir_{"vesprin-minisign-"};
};

}  // namespace vesprin::test
