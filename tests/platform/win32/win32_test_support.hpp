// Shared pieces of the Windows-only platform tests: this test program
// re-run as a child in one of several roles, temporary folders with
// non-ASCII names, and the records that the children write back.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesprin::test::win32 {

// The role of a child run of this program; a copy named "tasklist.exe",
// "powershell.exe", "msiexec.exe" or "vesprin-desktop.exe" takes the role
// of that name instead.
inline constexpr const char* ROLE_VARIABLE = "VESPRIN_WIN32_TEST_ROLE";
// "report": the value that the report shows under "env".
inline constexpr const char* PROBE_VARIABLE = "VESPRIN_WIN32_TEST_PROBE";
// "report": the exit code to end with.
inline constexpr const char* EXIT_CODE_VARIABLE = "VESPRIN_WIN32_TEST_EXIT_CODE";
// "wait": the file whose appearance ends the wait, and the file to create
// afterwards.
inline constexpr const char* WAIT_FOR_VARIABLE = "VESPRIN_WIN32_TEST_WAIT_FOR";
inline constexpr const char* THEN_CREATE_VARIABLE = "VESPRIN_WIN32_TEST_THEN_CREATE";
// Stand-ins append their arguments to this file.
inline constexpr const char* RECORD_VARIABLE = "VESPRIN_WIN32_TEST_RECORD";
// "hang": set, the child first starts a copy of itself in the same role,
// which inherits its standard streams.
inline constexpr const char* HANG_GRANDCHILD_VARIABLE = "VESPRIN_WIN32_TEST_HANG_GRANDCHILD";
// "install": the installer kind, and "unset" or "invalid" for SYSTEMROOT.
inline constexpr const char* INSTALL_KIND_VARIABLE = "VESPRIN_WIN32_TEST_INSTALL_KIND";
inline constexpr const char* SYSTEMROOT_MODE_VARIABLE = "VESPRIN_WIN32_TEST_SYSTEMROOT_MODE";

// Sizes of what the "pump" role writes to standard error before and after
// it copies standard input to standard output.
inline constexpr std::size_t PUMP_ERROR_BEFORE = 3 << 20;
inline constexpr std::size_t PUMP_ERROR_AFTER = 1 << 20;

// Deterministic bytes of every value, so that lost, doubled or reordered
// blocks show.
std::string pattern(std::size_t size, unsigned seed);

std::filesystem::path utf8_path(std::string_view text);
std::string utf8_text(const std::filesystem::path& path);

// The full path of this test program.
std::filesystem::path self_path();

// Copies this test program to `target` (its folder must exist).
void copy_self(const std::filesystem::path& target);

// A new folder in the temporary folder, its name starting with `prefix`
// (any UTF-8 text a file name may hold), removed with its content at the
// end.
class Folder {
 public:
  explicit Folder(std::string_view prefix = "vesprin win32 ñ€ ");
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Polls `condition` until it holds or `limit` has passed.
bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(120));

// The records that the "report" role and the stand-ins write: pairs of
// NUL-terminated key and value.
using Records = std::vector<std::pair<std::string, std::string>>;
Records parse_records(std::string_view bytes);
std::vector<std::string> values_of(const Records& records, std::string_view key);

std::string read_file(const std::filesystem::path& path);

}  // namespace vesprin::test::win32
