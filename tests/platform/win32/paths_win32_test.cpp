/*
 * Compares the library's error texts, paths, environment values and font file with what Windows
 * itself reports, or with fixed expectations. Whatever belongs to a whole process, such as how it
 * ends, where its executable lies or which temporary folder it sees, is checked in a child:
 * run_self starts the test binary or a copy of it with a role in its environment, and the test
 * examines the captured output and exit code. The other tests call the functions in this process,
 * and the environment test removes its variable again at the end.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <future>

#include "base/error.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/system_font.hpp"
#include "platform/win32/utf16.hpp"
#include "win32_test_support.hpp"

namespace vesprin::platform {
namespace {

using namespace std::chrono_literals;
using namespace vesprin::test::win32;

// Waits for the child on a second thread, so that one that hangs ends the test run after 180 s
// instead of blocking it.
Expected<ProcessOutput> run_self(const std::filesystem::path& program, const std::string& role,
                                 std::vector<std::pair<std::string, std::optional<std::string>>> changes = {}) {
  ProcessCommand command;
  command.program = utf8_text(program);
  command.environment_changes = std::move(changes);
  // The role goes in front of the caller's changes, so a change to the same variable in `changes`
  // stands later in the list.
  command.environment_changes.insert(command.environment_changes.begin(), {ROLE_VARIABLE, role});
  command.standard_input = Stdio::null;
  command.standard_output = Stdio::pipe;
  command.standard_error = Stdio::pipe;
  // Capturing `command` by reference holds because this function either waits for the result or
  // ends the whole process.
  auto future = std::async(std::launch::async, [&] { return run_to_completion(command); });
  if (future.wait_for(180s) != std::future_status::ready) {
    ADD_FAILURE() << "the child did not end within three minutes";
    // Returning would not help: the destructor of a future from std::async waits for its thread,
    // and so for the stalled child. _Exit runs no destructors.
    std::_Exit(1);
  }
  return future.get();
}

// The system's own sentence, asked for here without the line break that
// ends it.
std::string system_sentence(DWORD code) {
  wchar_t buffer[1024];
  // No insert arguments are passed, so placeholders such as %1 must be left as they are. A failed
  // call gives length 0 and thus an empty sentence, which the caller checks for.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                1024, nullptr);
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' '))
    --length;
  return platform::win32::narrow_lossy(std::wstring_view(buffer, length));
}

TEST(Win32Error, SystemTextOnOneLineThenTheCode) {
  // The sentence as the system words it, full stop included, then the code.
  for (const DWORD code : {2u, 5u, 87u, 123u, 1113u}) {
    const std::string sentence = system_sentence(code);
    ASSERT_FALSE(sentence.empty()) << code;
    EXPECT_EQ(os_error_text(static_cast<int>(code)), sentence + " (os error " + std::to_string(code) + ")");
    EXPECT_EQ(sentence.find_first_of("\r\n"), std::string::npos) << sentence;
  }
  // Wine's English texts for two of them.
  if (system_sentence(2) == "File not found.") {
    EXPECT_EQ(os_error_text(2), "File not found. (os error 2)");
    EXPECT_EQ(os_error_text(87), "Invalid parameter. (os error 87)");
  }
  // A code without a text still names itself.
  EXPECT_FALSE(os_error_text(0x7FFFFF00).starts_with(" "));
  // 2147483392 is 0x7FFFFF00 in decimal; it still fits in a positive int.
  EXPECT_TRUE(os_error_text(0x7FFFFF00).ends_with(" (os error 2147483392)"));
}

TEST(Win32Exit, FatalWritesTheTextAndAborts) {
  auto result = run_self(self_path(), "fatal");
  ASSERT_TRUE(result) << result.error().message;
  // The line ends in a bare "\n": a stream in text mode would have delivered "\r\n".
  EXPECT_EQ(result->standard_error, "el recurso no es válido: detalle ñ\n");
  // The Microsoft C runtime's abort ends a process with exit code 3.
  EXPECT_EQ(result->exit_code, 3);
}

TEST(Win32Exit, ExitNowRunsNoDestructorsNorExitHandlers) {
  auto result = run_self(self_path(), "exit-now");
  ASSERT_TRUE(result) << result.error().message;
  // Exact equality matters: anything printed on the way out would follow this word.
  EXPECT_EQ(result->standard_output, "before");
  EXPECT_EQ(result->exit_code, 7);
}

// (A path past MAX_PATH, which exercises the growing buffer, cannot be
// started under Wine: CreateProcessW refuses it with ERROR_INVALID_NAME.)
TEST(Win32Paths, ExecutablePathInANonAsciiFolder) {
  Folder folder;
  // The emoji takes two UTF-16 units, so the file name also covers surrogate pairs.
  const auto copy = folder.path() / utf8_path("carpeta ñ 中文") / utf8_path("lanzador ñ 😀.exe");
  std::filesystem::create_directory(copy.parent_path());
  copy_self(copy);
  auto result = run_self(copy, "report");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(values_of(parse_records(result->standard_output), "exe"), std::vector<std::string>{utf8_text(copy)});
}

TEST(Win32Paths, CurrentDirectoryIsTheProcesssOwn) {
  auto here = current_directory();
  ASSERT_TRUE(here) << here.error().message;
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, buffer);
  EXPECT_EQ(*here, std::filesystem::path(std::wstring(buffer, length)));
}

TEST(Win32Paths, TemporaryFolderAsWindowsReportsIt) {
  Folder folder;
  const auto tmp = folder.path() / utf8_path("temporal ñ");
  std::filesystem::create_directory(tmp);
  // GetTempPathW takes TMP first, then TEMP; a relative value stays relative.
  struct Case {
    std::optional<std::string> tmp;
    std::string expected;
  };
  for (const auto& c : std::vector<Case>{{utf8_text(tmp), utf8_text(tmp) + "\\"}, {"relativo", "relativo\\"}}) {
    auto result = run_self(self_path(), "report", {{"TMP", c.tmp}});
    ASSERT_TRUE(result) << result.error().message;
    const auto temp = values_of(parse_records(result->standard_output), "temp");
    ASSERT_EQ(temp.size(), 1u);
    // A relative TMP may come back as "relativo\" or as an absolute path ending in "\relativo\";
    // both pass.
    EXPECT_TRUE(temp[0] == c.expected || temp[0].ends_with("\\" + c.expected)) << temp[0];
  }
  EXPECT_FALSE(temp_directory().empty());
}

TEST(Win32Paths, EnvironmentVariables) {
  const wchar_t* name = L"VESPRIN_WIN32_TEST_VALUE";
  struct Case {
    std::optional<std::wstring> value;
    std::optional<std::string> expected;
  };
  // Close to the longest value Windows allows, about 32767 characters, so a lookup with a short
  // fixed buffer would fail.
  const std::wstring long_value(32000, L'x');
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {L"", ""},
      {L"C:\\Windows", "C:\\Windows"},
      {L"ñandú € 😀", "ñandú € 😀"},
      {long_value, std::string(32000, 'x')},
      // Not valid Unicode: an unpaired surrogate counts as unset.
      {std::wstring(L"C:\\") + wchar_t(0xD800) + L"x", std::nullopt},
      {std::wstring(L"a") + wchar_t(0xDC00), std::nullopt},
  };
  for (const auto& c : cases) {
    // A null value removes the variable, while L"" sets it to nothing. The two must be told apart
    // although GetEnvironmentVariableW returns 0 for both.
    ASSERT_TRUE(SetEnvironmentVariableW(name, c.value ? c.value->c_str() : nullptr));
    // Failures are labelled by size, as a value can be 32000 characters long or not valid Unicode.
    const auto size = c.value ? c.value->size() : 0;
    EXPECT_TRUE(environment_variable("VESPRIN_WIN32_TEST_VALUE") == c.expected) << size;
    // Names are not case-sensitive on Windows.
    EXPECT_TRUE(environment_variable("vesprin_win32_test_value") == c.expected) << size;
  }
  SetEnvironmentVariableW(name, nullptr);
  EXPECT_EQ(environment_variable(""), std::nullopt);
  // The explicit length of 6 keeps the NUL inside the name. Cut off there, the name would read
  // PATH and a value would be found.
  EXPECT_EQ(environment_variable(std::string("PATH\0X", 6)), std::nullopt);
  EXPECT_EQ(environment_variable("\xff"), std::nullopt);
}

TEST(Win32Font, SegoeUiFromTheFontsFolderOrNothing) {
  const auto font = ui_font_file();
  wchar_t windows[MAX_PATH + 1];
  const UINT length = GetWindowsDirectoryW(windows, MAX_PATH + 1);
  const auto expected = std::filesystem::path(std::wstring(windows, length)) / L"Fonts" / L"segoeui.ttf";
  if (std::filesystem::exists(expected)) {
    ASSERT_TRUE(font);
    // Compares the files themselves, so a path spelled differently, for example in letter case,
    // still matches.
    EXPECT_TRUE(std::filesystem::equivalent(*font, expected));
  } else {
    // Wine ships no Segoe UI: the shell then uses its own font.
    EXPECT_EQ(font, std::nullopt);
  }
}

}  // namespace
}  // namespace vesprin::platform
