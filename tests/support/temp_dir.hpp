// A temporary folder for one test, removed with everything in it when the
// object goes away.
#pragma once
#include <filesystem>
#include <string>

namespace vesprin::test {

class TempDir {
 public:
  // Creates a new, empty folder named `{prefix}XXXXXX` in the system's
  // temporary folder.
  explicit TempDir(const std::string& prefix = "vesprin-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vesprin::test
