/*
 * Runs the test binary as its own child and checks what reaches it and what comes back: arguments,
 * environment, streams, exit codes, time limits and start failures. A test takes a command from
 * self_in_role, alters the fields it is about and runs it, under with_deadline where a live child
 * could stall. In the "report" role the child prints records of what it received, which
 * parse_records and values_of turn back into values to compare. Larger streams, hanging and
 * detaching have roles of their own. Tests that change this process's environment put it back
 * before they check results, since children inherit it.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <future>
#include <sstream>

#include "platform/process.hpp"
#include "win32_test_support.hpp"

namespace vesprin::platform {
namespace {

using namespace std::chrono_literals;
using namespace vesprin::test::win32;

// The role travels in environment_changes. A test that assigns that list anew, rather than adding
// to it, has to name ROLE_VARIABLE again.
ProcessCommand self_in_role(const std::string& role) {
  ProcessCommand command;
  command.program = utf8_text(self_path());
  command.environment_changes = {{ROLE_VARIABLE, role}};
  command.standard_input = Stdio::null;
  command.standard_output = Stdio::pipe;
  command.standard_error = Stdio::pipe;
  return command;
}

// A pipe reader that stalls would hang the test run: end it instead.
template <class F>
auto with_deadline(F&& body) {
  // The body may capture the caller's locals by reference: this function returns only once the
  // body has ended, or else the process ends.
  auto future = std::async(std::launch::async, std::forward<F>(body));
  if (future.wait_for(180s) != std::future_status::ready) {
    ADD_FAILURE() << "the process did not finish within three minutes (stalled on a pipe?)";
    // _Exit rather than a return, because the future's destructor would wait for the stalled
    // thread.
    std::_Exit(1);
  }
  return future.get();
}

// Returns no records when the run fails, so the caller's comparisons go on against empty lists.
// ADD_FAILURE is used because the ASSERT macros need a function that returns void.
Records run_report(const ProcessCommand& command) {
  auto result = with_deadline([&] { return run_to_completion(command); });
  if (!result) {
    ADD_FAILURE() << result.error().message;
    return {};
  }
  EXPECT_EQ(result->exit_code, 0) << result->standard_error;
  return parse_records(result->standard_output);
}

TEST(Win32Process, ArgumentsArriveUnchanged) {
  // Windows hands a child one command line, which the child splits again, so arguments must be
  // quoted to survive that. In `C:\my dir\` the space calls for quotes and the last backslash must
  // be doubled, giving "C:\my dir\\"; a single one would escape the closing quote and pull the
  // next argument in. An empty argument has to be written as "" or it would vanish.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"plain", "/FI", "IMAGENAME eq vesprin-desktop.exe", "/FO", "CSV", "/NH"},
      {"", "", "a"},
      {"two  spaces", " leading", "trailing ", "\ttab"},
      {R"(say "hi")", R"(")", R"("")", R"(a"b"c)"},
      {R"(C:\dir\)", R"(C:\my dir\)", R"(\\server\share\)", R"(a\\"b)", R"(\")", R"(\\)"},
      {R"("""C:\Temp\.tmpAb12Cd.msi""")", ", /passive, /promptrestart;", "$env:SYSTEMROOT\\System32\\msiexec.exe"},
      {"ñandú", "€ 1815", "😀 emoji", "中文 路径", "ß\\\""},
      {"& | < > ^ ( ) @ % !", "a,b;c=d"},
  };
  for (const auto& arguments : cases) {
    auto command = self_in_role("report");
    command.arguments = arguments;
    const auto records = run_report(command);
    EXPECT_EQ(values_of(records, "arg"), arguments);
    EXPECT_EQ(values_of(records, "program"), std::vector<std::string>{command.program});
  }
}

TEST(Win32Process, ProgramPathWithSpacesAndNonAsciiCharacters) {
  Folder folder;
  const auto copy = folder.path() / utf8_path("Program Files (x86) ñ") / utf8_path("eco €.exe");
  std::filesystem::create_directories(copy.parent_path());
  copy_self(copy);
  auto command = self_in_role("report");
  // Left unquoted, this path would be split at its spaces and its pieces would turn up as extra
  // arguments.
  command.program = utf8_text(copy);
  command.arguments = {"a b"};
  const auto records = run_report(command);
  EXPECT_EQ(values_of(records, "exe"), std::vector<std::string>{utf8_text(copy)});
  EXPECT_EQ(values_of(records, "arg"), std::vector<std::string>{"a b"});
}

TEST(Win32Process, WorkingDirectoryAndEnvironment) {
  Folder folder;
  const auto work = folder.path() / utf8_path("trabajo ñ 中");
  std::filesystem::create_directory(work);

  auto command = self_in_role("report");
  command.working_directory = work;
  // The value holds "=" itself: only the first one in an environment entry after the start of the
  // name separates name from value.
  command.environment_changes.push_back({PROBE_VARIABLE, "valor ñ € 😀 = x"});
  auto records = run_report(command);
  EXPECT_EQ(values_of(records, "cwd"), std::vector<std::string>{utf8_text(work)});
  EXPECT_EQ(values_of(records, "env"), std::vector<std::string>{"valor ñ € 😀 = x"});

  // Names are compared without regard to case: the later change wins, and
  // a removal removes whatever the case.
  command.environment_changes = {
      {ROLE_VARIABLE, "report"}, {PROBE_VARIABLE, "first"}, {"vesprin_win32_test_PROBE", "second"}};
  records = run_report(command);
  EXPECT_EQ(values_of(records, "env"), std::vector<std::string>{"second"});
  command.environment_changes = {
      {ROLE_VARIABLE, "report"}, {PROBE_VARIABLE, "x"}, {"Vesprin_Win32_Test_Probe", std::nullopt}};
  records = run_report(command);
  EXPECT_EQ(values_of(records, "env"), std::vector<std::string>{});
  // A failed report would also lack "env" records. The single "noenv" record shows that the child
  // ran and found the variable unset.
  EXPECT_EQ(values_of(records, "noenv").size(), 1u);

  // Without changes the launcher's own environment is inherited as it is.
  ASSERT_TRUE(SetEnvironmentVariableW(L"VESPRIN_WIN32_TEST_PROBE", L"heredado ñ"));
  // With the changes cleared below, the child can learn its role only from this process's
  // environment.
  ASSERT_TRUE(SetEnvironmentVariableW(L"VESPRIN_WIN32_TEST_ROLE", L"report"));
  command.environment_changes.clear();
  records = run_report(command);
  // Both are removed before the check, so that children of later tests do not inherit them.
  SetEnvironmentVariableW(L"VESPRIN_WIN32_TEST_PROBE", nullptr);
  SetEnvironmentVariableW(L"VESPRIN_WIN32_TEST_ROLE", nullptr);
  EXPECT_EQ(values_of(records, "env"), std::vector<std::string>{"heredado ñ"});
}

TEST(Win32Process, ExitCodesComeBack) {
  for (const std::uint32_t code : {0u, 1u, 42u, 255u, 0xC0000005u}) {
    auto command = self_in_role("report");
    command.environment_changes.push_back({EXIT_CODE_VARIABLE, std::to_string(code)});
    auto result = with_deadline([&] { return run_to_completion(command); });
    ASSERT_TRUE(result) << result.error().message;
    // Compared as unsigned, since 0xC0000005 has its top bit set and would be negative in a signed
    // 32-bit number.
    EXPECT_EQ(static_cast<std::uint32_t>(result->exit_code), code);
  }
}

// The child writes megabytes to its error stream before it reads any input
// and afterwards echoes megabytes of input: one pipe served at a time would
// stall both sides. A time limit it keeps to changes nothing.
TEST(Win32Process, PipesAreServedAtTheSameTime) {
  // The 150 s limit is shorter than the 180 s of with_deadline, so overrunning it would come back
  // as an error instead of ending the test run.
  for (const auto limit :
       {std::optional<std::chrono::milliseconds>(), std::optional<std::chrono::milliseconds>(150s)}) {
    SCOPED_TRACE(limit ? "with a time limit" : "without a time limit");
    auto command = self_in_role("pump");
    command.standard_input = Stdio::pipe;
    // 4 MiB is far more than a pipe buffers, so the input cannot simply be written ahead before
    // the child starts reading.
    command.input = pattern(4 << 20, 3);
    auto result = with_deadline([&] { return run_to_completion(command, limit); });
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->exit_code, 0);
    // Compared inside EXPECT_TRUE, so that a failure prints the size and not megabytes of data.
    EXPECT_TRUE(result->standard_output == command.input) << result->standard_output.size();
    EXPECT_TRUE(result->standard_error == pattern(PUMP_ERROR_BEFORE, 1) + pattern(PUMP_ERROR_AFTER, 2))
        << result->standard_error.size();
  }
}

// Whether process `id` exists and has not ended.
bool still_running(DWORD id) {
  // SYNCHRONIZE is the right that waiting needs. Opening alone proves nothing, as an ended process
  // can still be opened while someone holds a handle to it; the wait of 0 ms asks without
  // blocking. An id that cannot be opened counts as ended.
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

// Keeps the order of the file, which the time limit test relies on: the child's id first, then the
// grandchild's. Reading stops at the first text that is not a number.
std::vector<DWORD> recorded_ids(const std::filesystem::path& record) {
  std::vector<DWORD> ids;
  std::istringstream lines(read_file(record));
  for (DWORD id = 0; lines >> id;) ids.push_back(id);
  return ids;
}

// A child still running at its time limit is ended, and the run ends at the
// limit, also while a program the child started keeps the pipes open.
TEST(Win32Process, ChildStillRunningAtTheTimeLimitIsEnded) {
  for (const bool grandchild : {false, true}) {
    SCOPED_TRACE(grandchild ? "with a grandchild" : "alone");
    Folder folder;
    const auto record = folder.path() / "ids";
    auto command = self_in_role("hang");
    // The ids go through a file because a run that exceeds its limit returns an error, without any
    // captured output.
    command.environment_changes.push_back({RECORD_VARIABLE, utf8_text(record)});
    if (grandchild) command.environment_changes.push_back({HANG_GRANDCHILD_VARIABLE, "1"});
    const auto start = std::chrono::steady_clock::now();
    auto result = with_deadline([&] { return run_to_completion(command, 6s); });
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the process did not end within 6000 ms");
    // The clock was started before the run, so the measured time cannot be shorter than the limit.
    EXPECT_GE(took, 6s);
    // Leaves ample room for a slow machine, yet catches a run that goes on waiting for pipes the
    // grandchild holds open.
    EXPECT_LT(took, 60s);

    const auto ids = recorded_ids(record);
    // ASSERT, because the lines below index into the list.
    ASSERT_EQ(ids.size(), grandchild ? 2u : 1u) << "the child did not get as far as it should have within 6 s";
    EXPECT_FALSE(still_running(ids[0])) << "the child was not ended";
    if (grandchild) {
      EXPECT_TRUE(still_running(ids[1])) << "the grandchild should have kept the pipes open";
      // The time limit ends the child but not what the child started, so the grandchild is ended
      // here; otherwise it could outlive the test run.
      if (const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, ids[1]); process != nullptr) {
        TerminateProcess(process, 1);
        CloseHandle(process);
      }
    }
  }
}

TEST(Win32Process, StreamsGoWhereTheyAreSent) {
  // Output to the null device: nothing is captured, and the child is not
  // stopped by it. Input from the null device ends at once.
  auto command = self_in_role("pump");
  command.standard_output = Stdio::null;
  command.standard_input = Stdio::null;
  auto result = with_deadline([&] { return run_to_completion(command); });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->standard_output, "");
  // The child writes the second part only after its input has ended, so the full count shows that
  // it got past reading the null device.
  EXPECT_EQ(result->standard_error.size(), PUMP_ERROR_BEFORE + PUMP_ERROR_AFTER);

  // A child that never reads its input pipe is no error.
  command = self_in_role("report");
  command.standard_input = Stdio::pipe;
  // 2 MiB do not fit in the pipe's buffer, so writing is still under way when the child exits. The
  // broken pipe that follows must not turn the run into a failure.
  command.input = pattern(2 << 20, 4);
  result = with_deadline([&] { return run_to_completion(command); });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->exit_code, 0);
}

TEST(Win32Process, NoConsoleWindowWhenAsked) {
  // The run without the flag is the counterpart: it shows that the child's answer really depends
  // on the flag.
  for (const bool hidden : {true, false}) {
    auto command = self_in_role("report");
    command.no_console_window = hidden;
    const auto records = run_report(command);
    EXPECT_EQ(values_of(records, "console"), std::vector<std::string>{hidden ? "own-windowless" : "other"}) << hidden;
  }
}

TEST(Win32Process, BareNamesAreFoundByTheSystemSearch) {
  Folder folder;
  const auto copy = folder.path() / utf8_path("vesprin-eco-ñ.exe");
  copy_self(copy);
  // The launcher's PATH is searched, not the child's.
  wchar_t old_path[32768];
  // The buffer has room for the longest value Windows allows. The old value must have been read,
  // as it is put back below.
  const DWORD length = GetEnvironmentVariableW(L"PATH", old_path, 32768);
  ASSERT_GT(length, 0u);
  const std::wstring new_path = folder.path().wstring() + L";" + std::wstring(old_path, length);
  ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", new_path.c_str()));
  auto command = self_in_role("report");
  command.program = "vesprin-eco-ñ.exe";
  auto result = with_deadline([&] { return run_to_completion(command); });
  command.program = "vesprin-eco-ñ";  // ".exe" is added as CreateProcessW does
  auto without_extension = with_deadline([&] { return run_to_completion(command); });
  // Restored before the assertions, since a failing ASSERT leaves the test at once and later tests
  // would run with the altered PATH.
  SetEnvironmentVariableW(L"PATH", old_path);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(values_of(parse_records(result->standard_output), "exe"), std::vector<std::string>{utf8_text(copy)});
  ASSERT_TRUE(without_extension) << without_extension.error().message;
  EXPECT_EQ(without_extension->exit_code, 0);
}

TEST(Win32Process, FailuresCarryTheSystemText) {
  Folder folder;
  struct Case {
    std::string what;
    ProcessCommand command;
    // The part to find in the message. "(os error " without a number accepts whichever code the
    // system gives.
    std::string code;
  };
  std::vector<Case> cases;
  auto missing = self_in_role("report");
  missing.program = utf8_text(folder.path() / "missing.exe");
  cases.push_back({"missing program", missing, "(os error 2)"});
  auto bare_missing = self_in_role("report");
  bare_missing.program = "vesprin-no-such-program.exe";
  cases.push_back({"missing bare name", bare_missing, "(os error 2)"});
  auto no_directory = self_in_role("report");
  no_directory.working_directory = folder.path() / "missing";
  cases.push_back({"missing working directory", no_directory, "(os error "});
  auto nul_argument = self_in_role("report");
  // The explicit length keeps the NUL inside the text. Passed on as a C string it would end there,
  // and the child would quietly receive "a" instead of the start being refused.
  nul_argument.arguments = {std::string("a\0b", 3)};
  cases.push_back({"NUL in an argument", nul_argument, "(os error 87)"});
  auto nul_variable = self_in_role("report");
  nul_variable.environment_changes.push_back({PROBE_VARIABLE, std::string("a\0b", 3)});
  cases.push_back({"NUL in a variable", nul_variable, "(os error 87)"});
  auto bad_text = self_in_role("report");
  // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8; 1113 is ERROR_NO_UNICODE_TRANSLATION.
  bad_text.arguments = {"\xff\xfe"};
  cases.push_back({"invalid UTF-8", bad_text, "(os error 1113)"});
  auto not_a_program = self_in_role("report");
  const auto text_file = folder.path() / "notes.txt";
  // The temporary stream closes at the end of the statement, so the file is complete before
  // anything tries to start it.
  std::ofstream(text_file) << "not a program";
  not_a_program.program = utf8_text(text_file);
  cases.push_back({"not a program", not_a_program, "(os error "});

  for (const auto& c : cases) {
    // Run without a deadline, as these starts are expected to fail before there is a child that
    // could stall.
    auto result = run_to_completion(c.command);
    ASSERT_FALSE(result) << c.what;
    EXPECT_NE(result.error().message.find(c.code), std::string::npos) << c.what << ": " << result.error().message;
    // The system's text comes first, on one line.
    EXPECT_GT(result.error().message.find(" (os error "), 0u) << c.what;
    EXPECT_EQ(result.error().message.find('\n'), std::string::npos) << c.what;
    auto detached = c.command;
    // start_detached refuses pipes, so with them left in place each case would fail for that
    // reason and not for its own.
    detached.standard_output = Stdio::null;
    detached.standard_error = Stdio::null;
    EXPECT_FALSE(start_detached(detached)) << c.what;
  }
  EXPECT_FALSE(start_detached(self_in_role("report")));  // pipes are refused
}

// The detached child outlives its parent and keeps none of its handles: the
// parent's output pipe ends as soon as the parent does.
TEST(Win32Process, DetachedChildOutlivesItsParent) {
  Folder folder;
  const auto go = folder.path() / "go";
  const auto done = folder.path() / "done ñ";
  auto command = self_in_role("detach");
  command.environment_changes.push_back({WAIT_FOR_VARIABLE, utf8_text(go)});
  command.environment_changes.push_back({THEN_CREATE_VARIABLE, utf8_text(done)});
  // Also tests the handles: the detached child waits for `go`, which is created only after this
  // call. Had it inherited the output pipe, the run would wait for the pipe to end while the child
  // waited for the file, until the deadline struck.
  auto result = with_deadline([&] { return run_to_completion(command); });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->exit_code, 0);
  // Nothing has been released yet, so the mark can appear only after the parent has ended, which
  // is what shows that the child outlived it.
  EXPECT_FALSE(std::filesystem::exists(done));
  std::ofstream(go) << "go";
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(done); }));
}

}  // namespace
}  // namespace vesprin::platform
