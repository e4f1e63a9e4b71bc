// The claim to run once per program file, between copies of this test
// program run in the role "claim" (child_roles.cpp).
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "win32_test_support.hpp"

namespace vesprin::platform {
namespace {

using namespace std::chrono_literals;
using namespace vesprin::test::win32;

// Builds the command for one child in the role "claim": the program to start, the record file it
// answers in and the file whose appearance ends its wait. All three standard streams are null, so
// the record is the only text that comes back. Give every child its own record, because the test
// compares the whole content.
ProcessCommand claimant(const std::filesystem::path& program, const std::filesystem::path& record,
                        const std::filesystem::path& go) {
  ProcessCommand command;
  command.program = utf8_text(program);
  command.environment_changes = {
      {ROLE_VARIABLE, "claim"}, {RECORD_VARIABLE, utf8_text(record)}, {WAIT_FOR_VARIABLE, utf8_text(go)}};
  command.standard_input = Stdio::null;
  command.standard_output = Stdio::null;
  command.standard_error = Stdio::null;
  return command;
}

// Works in place on a counted buffer and changes letters outside ASCII as well, so "ñ" becomes
// "Ñ".
std::filesystem::path in_capitals(const std::filesystem::path& path) {
  std::wstring text = path.wstring();
  CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::wstring short_path(const std::filesystem::path& path) {
  std::wstring buffer(32768, L'\0');
  // On success the call returns the length without the closing NUL, and on failure 0, so the
  // resize leaves either exactly the short path or an empty string.
  buffer.resize(GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size())));
  return buffer;
}

// These programs run without a display, so a first start has no window for
// a later one to find: the later start then runs as well (a claim's name
// alone may be anyone's). That a later start finds a launcher's window and
// ends is shown with the launcher's own window under Wine (tests/wine).
TEST(Win32SingleInstance, OneClaimPerProgramFile) {
  Folder folder;
  const auto program = folder.path() / utf8_path("Lanzador de juegos ñ") / "vesprin-launcher.exe";
  const auto other = folder.path() / "otro" / "vesprin-launcher.exe";
  for (const auto& copy : {program, other}) {
    std::filesystem::create_directories(copy.parent_path());
    copy_self(copy);
  }
  const auto go = folder.path() / "go";
  const auto gone = folder.path() / "gone";
  std::ofstream(gone) << "go";
  const auto record = [&](const std::string& name) { return folder.path() / (name + ".txt"); };
  const auto name_of = [&](const std::filesystem::path& started_as, const std::string& record_name) {
    ProcessCommand command = claimant(started_as, record(record_name), go);
    command.environment_changes[0].second = "claim-name";
    const auto result = run_to_completion(command, 120s);
    EXPECT_TRUE(result && result->exit_code == 0) << started_as;
    std::string name = read_file(record(record_name));
    if (!name.empty()) name.pop_back();
    return name;
  };

  // The first start of each file holds its claim until "go" appears.
  auto first =
      std::async(std::launch::async, [&] { return run_to_completion(claimant(program, record("first"), go)); });
  ASSERT_TRUE(wait_until([&] { return !read_file(record("first")).empty(); }));
  EXPECT_EQ(read_file(record("first")), "first\n");
  auto beside = std::async(std::launch::async, [&] { return run_to_completion(claimant(other, record("other"), go)); });
  ASSERT_TRUE(wait_until([&] { return !read_file(record("other")).empty(); }));
  EXPECT_EQ(read_file(record("other")), "first\n") << "another file is another program";

  // The same file, also in capitals and by its short name, goes by one
  // claim; another file by another.
  const std::string claim = name_of(program, "name");
  EXPECT_TRUE(claim.starts_with("Local\\vesprin-launcher-")) << claim;
  EXPECT_NE(name_of(other, "other-name"), claim);
  std::vector<std::filesystem::path> names{in_capitals(program)};
  if (const std::wstring short_name = short_path(program); !short_name.empty() && short_name != program.wstring())
    names.emplace_back(short_name);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(name_of(names[i], "name" + std::to_string(i)), claim) << names[i];
  }

  // A later start while the claim is held, with no window to bring forward:
  // it runs (and, told that "gone" is there, ends at once).
  const auto later = run_to_completion(claimant(program, record("later"), gone), 120s);
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_EQ(later->exit_code, 0);
  EXPECT_EQ(read_file(record("later")), "first\n");

  // The claim ends with its process.
  std::ofstream(go) << "go";
  ASSERT_TRUE(first.get());
  ASSERT_TRUE(beside.get());
  const auto result = run_to_completion(claimant(program, record("again"), go), 120s);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(read_file(record("again")), "first\n");
}

TEST(Win32SingleInstance, NamesFollowTheFileWhateverItsLetterCase) {
  const std::string name = single_instance_name(L"C:\\Juegos\\Vesprin\\vesprin-launcher.exe");
  EXPECT_EQ(name, single_instance_name(L"c:\\JUEGOS\\vesprin\\VESPRIN-LAUNCHER.EXE"));
  // Letters outside ASCII have to match too: "Ñandú" and "ñANDÚ" differ in the case of every
  // letter.
  EXPECT_EQ(single_instance_name(L"C:\\Juegos\\Ñandú\\l.exe"), single_instance_name(L"C:\\JUEGOS\\ñANDÚ\\L.EXE"));
  EXPECT_NE(name, single_instance_name(L"C:\\Juegos\\Vesprin 2\\vesprin-launcher.exe"));
  EXPECT_EQ(name.rfind("Local\\vesprin-launcher-", 0), 0u) << name;
  // The prefix has 23 characters, so the whole name has 39.
  EXPECT_EQ(name.size(), std::string("Local\\vesprin-launcher-").size() + 16) << name;
}

}  // namespace
}  // namespace vesprin::platform
