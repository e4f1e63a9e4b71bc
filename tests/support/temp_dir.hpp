// A temporary folder for one test, removed with everything in it when the
// object goes away.
#pragma once
#include <filesystem>
#include <string>

namespace vesprin::test {

class TempDir {
 public:
  // Creates a new, empty folder named `{prefix}` and random characters in
  // the system's temporary folder (on POSIX systems with mode 0700, as
  // mkdtemp makes it); throws std::runtime_error when that fails.
  explicit TempDir(const std::string& prefix = "vesprin-test-");
  // Removes the folder and everything in it. On POSIX systems this also
  // works after a test took its owner's rights away from the folder or a
  // folder in it: those rights are given back first when removal fails.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vesprin::test
