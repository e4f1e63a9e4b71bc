#include "platform/process.hpp"
#include "platform/os_error.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/standin.hpp"

namespace vesprin::platform {
namespace {

using namespace std::chrono_literals;
using test::Behaviour;
using test::StandinDir;

// Set when this test program is re-run as the intermediate parent of a
// detached start: the folder of the stand-in "tool" to start. The program
// then starts it before any test is looked at, and exits at once.
constexpr const char* DETACH_ROLE_VARIABLE = "VESPRIN_PROCESS_TEST_DETACH_FROM";

// Initialising this constant is what runs the role, so it happens before main and before
// googletest. In an ordinary run the variable is absent and the value is just false.
[[maybe_unused]] const bool detach_role = [] {
  const char* folder = std::getenv(DETACH_ROLE_VARIABLE);
  if (folder == nullptr) return false;
  ProcessCommand command;
  command.program = (std::filesystem::path(folder) / "tool").string();
  command.arguments = {"detached"};
  command.standard_input = Stdio::null;
  command.standard_output = Stdio::null;
  command.standard_error = Stdio::null;
  command.no_console_window = true;
  // The exit code tells DetachedChildOutlivesItsParent whether the start worked. _Exit skips
  // static destructors and the rest of the start-up, so no test runs in this role.
  std::_Exit(start_detached(command) ? 0 : 1);
}();

// Bytes cycle with period 23 and shift by 0, 1 or 2 from one stretch of 4099 bytes to the next, so
// a lost, repeated or swapped block shows up in a comparison. With 'a', index 22 gives 'w' and
// index 23 'a' again; index 4099 gives 'a' + 5 + 1 = 'g'.
std::string pattern(std::size_t size, char first) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(first + static_cast<char>(i % 23) + (i / 4099 % 3));
  return bytes;
}

// A pipe reader that stalls would hang the test forever: end it instead.
template <class F>
auto with_deadline(F&& body) {
  // The body gets a thread of its own so that this one can time it. The bodies capture the
  // caller's locals by reference, which works because this function does not return before they
  // finish.
  auto future = std::async(std::launch::async, std::forward<F>(body));
  if (future.wait_for(120s) != std::future_status::ready) {
    ADD_FAILURE() << "the process did not finish within two minutes (stalled on a pipe?)";
    // The destructor of a future from std::async waits for its task, so returning from here would
    // hang after all. Ending the whole process is the way out.
    std::_Exit(1);
  }
  return future.get();
}

// Where a descriptor of this process points, for comparison with what a child recorded. The
// error_code overload gives an empty string for a closed descriptor instead of throwing.
std::string fd_target(int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

class ProcessTest : public ::testing::Test {
 protected:
  // Installs "tool" with the given behaviour and returns a command with its full path. The
  // streams, arguments and folder keep their defaults until the test sets them.
  ProcessCommand standin_command(const Behaviour& behaviour = {}) {
    standins_.install("tool", behaviour);
    ProcessCommand command;
    command.program = standins_.path("tool").string();
    return command;
  }

  // googletest builds a new fixture object for each test, so the run counts below cover only the
  // test's own starts.
  StandinDir standins_;
};

TEST_F(ProcessTest, ExitCodesComeBack) {
  // 255 is the largest code an 8-bit POSIX exit status can carry.
  for (const int code : {0, 1, 3, 42, 255}) {
    auto command = standin_command({.exit_code = code});
    auto result = run_to_completion(command);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->exit_code, code);
  }
}

TEST_F(ProcessTest, BothPipesAreReadAtTheSameTime) {
  // Far more than a pipe holds, written to both streams in turn: a reader
  // that drains one stream before the other stalls here.
  const std::string out = pattern(6 * 1024 * 1024 + 17, 'a');
  const std::string err = pattern(5 * 1024 * 1024 + 3, 'A');
  // The non-zero code shows that output is collected from a failing program too. The two texts use
  // different letter ranges, 'a' to 'y' and 'A' to 'Y', so mixed-up streams would not compare
  // equal.
  auto command = standin_command({.standard_output = out, .standard_error = err, .exit_code = 7});
  command.standard_output = Stdio::pipe;
  command.standard_error = Stdio::pipe;
  auto result = with_deadline([&] { return run_to_completion(command); });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->exit_code, 7);
  // Comparing inside EXPECT_TRUE keeps megabytes of text out of a failure message; only the size
  // is printed.
  EXPECT_TRUE(result->standard_output == out) << "stdout: " << result->standard_output.size() << " bytes";
  EXPECT_TRUE(result->standard_error == err) << "stderr: " << result->standard_error.size() << " bytes";
}

TEST_F(ProcessTest, InputPipeIsFedWhileOutputIsRead) {
  // Both directions carry more than a pipe holds. A parent that wrote all input before reading
  // could block against a child that is itself blocked on its output.
  const std::string input = pattern(3 * 1024 * 1024, '0');
  const std::string out = pattern(2 * 1024 * 1024, 'k');
  auto command = standin_command({.standard_output = out, .read_stdin = true});
  command.standard_input = Stdio::pipe;
  command.standard_output = Stdio::pipe;
  command.input = input;
  auto result = with_deadline([&] { return run_to_completion(command); });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(result->standard_output == out);
  auto run = standins_.wait_for_run("tool");
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->input);
  EXPECT_TRUE(*run->input == input) << run->input->size() << " bytes arrived";
}

TEST_F(ProcessTest, ChildThatIgnoresItsInputIsNoError) {
  // The child exits without reading: writing the rest meets a broken pipe,
  // which must neither kill this process nor fail the run.
  auto command = standin_command({.exit_code = 5});
  command.standard_input = Stdio::pipe;
  // 8 MiB cannot fit in the pipe, so there is still input left to write when the child exits.
  command.input = pattern(8 * 1024 * 1024, 'x');
  auto result = with_deadline([&] { return run_to_completion(command); });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->exit_code, 5);
}

TEST_F(ProcessTest, StreamsAreConnectedAsAsked) {
  auto command = standin_command();
  command.standard_input = Stdio::null;
  command.standard_output = Stdio::pipe;
  command.standard_error = Stdio::null;
  ASSERT_TRUE(run_to_completion(command));
  command.standard_input = Stdio::inherit;
  command.standard_output = Stdio::null;
  command.standard_error = Stdio::inherit;
  ASSERT_TRUE(run_to_completion(command));

  const auto runs = standins_.runs("tool");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].stdin_target, "/dev/null");
  // The link text ends in a number that differs from pipe to pipe, so only its start is compared.
  EXPECT_TRUE(runs[0].stdout_target.starts_with("pipe:")) << runs[0].stdout_target;
  EXPECT_EQ(runs[0].stderr_target, "/dev/null");
  // What an inherited stream points to depends on how the tests were started, so the expected
  // value is read from this process.
  EXPECT_EQ(runs[1].stdin_target, fd_target(0));
  EXPECT_EQ(runs[1].stdout_target, "/dev/null");
  EXPECT_EQ(runs[1].stderr_target, fd_target(2));
}

TEST_F(ProcessTest, ArgumentsArriveExactly) {
  auto command = standin_command();
  // Values that a shell or a joined command line would alter: the empty one would vanish, "two
  // words" would split, and quotes and backslashes would be consumed.
  command.arguments = {"/D", "",        "two words", "tab\there", "line\nbreak", "quote\"d", "back\\slash\\",
                       "\"", "ñandú €", "--"};
  auto result = run_to_completion(command);
  ASSERT_TRUE(result) << result.error().message;
  const auto run = standins_.wait_for_run("tool");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->program, command.program);
  EXPECT_EQ(run->arguments, command.arguments);
}

TEST_F(ProcessTest, WorkingDirectoryAndRelativeProgram) {
  auto command = standin_command();
  const auto elsewhere = standins_.path() / "work dir";
  std::filesystem::create_directory(elsewhere);
  ASSERT_TRUE(run_to_completion(command));
  command.working_directory = elsewhere;
  ASSERT_TRUE(run_to_completion(command));
  // A relative program path means relative to this process, not to the
  // child's working directory.
  command.program = std::filesystem::relative(standins_.path("tool")).string();
  // Without a slash the name would be looked up on PATH, and the test would no longer cover
  // relative paths.
  ASSERT_NE(command.program.find('/'), std::string::npos);
  auto result = run_to_completion(command);
  ASSERT_TRUE(result) << result.error().message;

  const auto runs = standins_.runs("tool");
  ASSERT_EQ(runs.size(), 3u);
  // With no working directory set, the child starts in this process's own.
  EXPECT_EQ(runs[0].working_directory, std::filesystem::current_path().string());
  EXPECT_EQ(runs[1].working_directory, elsewhere.string());
  EXPECT_EQ(runs[2].working_directory, elsewhere.string());
}

TEST_F(ProcessTest, BareNameIsFoundOnPath) {
  standins_.install("vesprin-path-probe.exe", {.exit_code = 9});
  test::ScopedPathPrepend path(standins_.path());
  ProcessCommand command;
  command.program = "vesprin-path-probe.exe";
  auto result = run_to_completion(command);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->exit_code, 9);
  const auto run = standins_.wait_for_run("vesprin-path-probe.exe");
  ASSERT_TRUE(run);
  // The child sees the name as it was asked for, not the full path found on PATH.
  EXPECT_EQ(run->program, "vesprin-path-probe.exe");
}

TEST_F(ProcessTest, EnvironmentIsInheritedWithChanges) {
  ::setenv("VESPRIN_TEST_INHERITED", "from parent", 1);
  ::setenv("VESPRIN_TEST_REMOVED", "gone", 1);
  auto command =
      standin_command({.record_environment = {"VESPRIN_TEST_INHERITED", "VESPRIN_TEST_REMOVED", "VESPRIN_TEST_ADDED"}});
  // nullopt removes a variable and a text sets it. The '=' in "a=b c" checks that only the first
  // '=' of the entry separates name from value.
  command.environment_changes = {{"VESPRIN_TEST_REMOVED", std::nullopt}, {"VESPRIN_TEST_ADDED", "a=b c"}};
  ASSERT_TRUE(run_to_completion(command));
  ::unsetenv("VESPRIN_TEST_INHERITED");
  ::unsetenv("VESPRIN_TEST_REMOVED");
  const auto run = standins_.wait_for_run("tool");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->environment.at("VESPRIN_TEST_INHERITED"), "from parent");
  // Recorded as absent, which is different from being set to an empty text.
  EXPECT_EQ(run->environment.at("VESPRIN_TEST_REMOVED"), std::nullopt);
  EXPECT_EQ(run->environment.at("VESPRIN_TEST_ADDED"), "a=b c");
}

TEST_F(ProcessTest, StartFailuresCarryTheSystemText) {
  const auto not_executable = standins_.path() / "plain.exe";
  std::ofstream(not_executable) << "not a program\n";
  const auto not_a_folder = standins_.path() / "missing folder";
  // The tool itself is runnable, so the last case can fail only because of its working directory.
  standins_.install("tool");

  struct Case {
    std::string program;
    std::optional<std::filesystem::path> working_directory;
    int error;
  };
  // In order: a bare name absent from PATH, a path through a missing folder, a file without
  // execute permission, a folder in place of a program, and a good program with a missing working
  // directory.
  const std::vector<Case> cases = {
      {"vesprin-no-such-program.exe", std::nullopt, ENOENT},
      {(standins_.path() / "nowhere" / "x.exe").string(), std::nullopt, ENOENT},
      {not_executable.string(), std::nullopt, EACCES},
      {standins_.path().string(), std::nullopt, EACCES},
      {standins_.path("tool").string(), not_a_folder, ENOENT},
  };
  for (const auto& c : cases) {
    ProcessCommand command;
    command.program = c.program;
    command.working_directory = c.working_directory;
    auto completed = run_to_completion(command);
    ASSERT_FALSE(completed) << c.program;
    EXPECT_EQ(completed.error().message, platform::os_error_text(c.error)) << c.program;
    // A detached start also has to learn of the failure before it returns, although it does not
    // wait for the child to end.
    auto detached = start_detached(command);
    ASSERT_FALSE(detached) << c.program;
    EXPECT_EQ(detached.error().message, platform::os_error_text(c.error)) << c.program;
  }
  // The checks above build their expected text with the same function, so its format is pinned
  // here once as a literal.
  EXPECT_EQ(platform::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_TRUE(standins_.runs("tool").empty());
}

TEST_F(ProcessTest, TextsWithANulAreRefused) {
  // Cut at the NUL, each of these would still start the tool, with another
  // program, argument, directory or variable than the one asked for.
  const std::string nul("\0", 1);
  // Five copies of one command, each spoiled in a different place below; the last two put the NUL
  // in a variable's value and in its name.
  std::vector<ProcessCommand> commands(5, standin_command());
  commands[0].program += nul + "x";
  commands[1].arguments = {"a" + nul + "b"};
  commands[2].working_directory = standins_.path().string() + nul + "x";
  commands[3].environment_changes = {{"VESPRIN_TEST_NUL", "a" + nul + "b"}};
  commands[4].environment_changes = {{"VESPRIN_TEST_NUL" + nul + "X", "a"}};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    auto completed = run_to_completion(commands[i]);
    ASSERT_FALSE(completed);
    EXPECT_EQ(completed.error().message, platform::os_error_text(EINVAL));
    auto detached = start_detached(commands[i]);
    ASSERT_FALSE(detached);
    EXPECT_EQ(detached.error().message, platform::os_error_text(EINVAL));
  }
  EXPECT_TRUE(standins_.runs("tool").empty());
}

// The descriptors this process holds open.
std::size_t open_descriptors() {
  // The iterator holds a descriptor of its own on the folder while it counts. Each call includes
  // it, so two counts can be compared with each other.
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A child still running at its time limit, whether the run waits on its
// pipes (output to read, input it never reads) or only for its end, is
// ended and collected at the limit, and our ends of its pipes are closed.
TEST_F(ProcessTest, ChildStillRunningAtTheTimeLimitIsEndedAndCollected) {
  struct Case {
    const char* name;
    Stdio output;
    bool input;
  };
  const Case cases[] = {
      {"no pipes", Stdio::null, false},
      {"output pipes", Stdio::pipe, false},
      {"input it never reads", Stdio::null, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto command = standin_command({.standard_output = "some output", .stay_alive = 10min});
    command.standard_output = c.output;
    command.standard_error = c.output;
    if (c.input) {
      command.standard_input = Stdio::pipe;
      // More than the pipe holds, so the run is still busy writing when the limit comes.
      command.input = pattern(8 * 1024 * 1024, 'i');
    }
    const std::size_t descriptors = open_descriptors();
    const auto start = std::chrono::steady_clock::now();
    auto result = with_deadline([&] { return run_to_completion(command, 700ms); });
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the process did not end within 700 ms");
    // The lower bound shows the child was given its full time, the upper one that nobody waited
    // for its ten minutes.
    EXPECT_GE(took, 700ms);
    EXPECT_LT(took, 10s);
    EXPECT_EQ(open_descriptors(), descriptors) << "pipes left open";

    const auto runs = standins_.runs("tool");
    ASSERT_FALSE(runs.empty());
    // A killed child that was not waited for would remain as a zombie and keep its /proc entry, so
    // a missing entry proves both steps.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(runs.back().pid)))
        << "process " << runs.back().pid << " was not ended and collected";
    // Runs add up over the cases in the same folder, so the newest is the last index. It was cut
    // off before its regular end.
    EXPECT_FALSE(standins_.finished("tool", runs.size() - 1));
  }
}

// A program the child started keeps the pipes open after the child has
// been ended: the run still ends at its limit.
TEST_F(ProcessTest, TimeLimitHoldsWhileAGrandchildKeepsThePipes) {
  const auto pid_file = standins_.path() / "grandchild.pid";
  ProcessCommand command;
  command.program = "/bin/sh";
  // The shell starts one sleep in the background, writes its pid to the file passed as $0, then
  // turns into the second sleep. Killing the child therefore leaves the first sleep holding the
  // write ends, and the pipes never reach end of file.
  command.arguments = {"-c", "sleep 600 & echo $! > \"$0\"; exec sleep 600", pid_file.string()};
  command.standard_output = Stdio::pipe;
  command.standard_error = Stdio::pipe;
  const auto start = std::chrono::steady_clock::now();
  auto result = with_deadline([&] { return run_to_completion(command, 1s); });
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "the process did not end within 1000 ms");
  EXPECT_LT(took, 10s);
  const std::string grandchild = test::read_file(pid_file);
  ASSERT_FALSE(grandchild.empty());
  // Had the grandchild died as well, the pipes would have closed and the test would have shown
  // nothing about the limit.
  EXPECT_TRUE(test::process_alive(std::stol(grandchild))) << "the grandchild should have held the pipes";
  ::kill(static_cast<pid_t>(std::stol(grandchild)), SIGKILL);
}

// Within its limit a run is what it is without one.
TEST_F(ProcessTest, ChildThatEndsWithinItsTimeLimitIsUntouched) {
  auto command =
      standin_command({.standard_output = "out", .standard_error = "err", .exit_code = 7, .stay_alive = 200ms});
  command.standard_output = Stdio::pipe;
  command.standard_error = Stdio::pipe;
  auto result = with_deadline([&] { return run_to_completion(command, 60s); });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->exit_code, 7);
  EXPECT_EQ(result->standard_output, "out");
  EXPECT_EQ(result->standard_error, "err");
  EXPECT_TRUE(standins_.finished("tool"));
}

TEST_F(ProcessTest, DetachedStartRefusesPipes) {
  auto command = standin_command();
  command.standard_output = Stdio::pipe;
  EXPECT_FALSE(start_detached(command));
  // The refusal comes before anything is started.
  EXPECT_TRUE(standins_.runs("tool").empty());
}

TEST_F(ProcessTest, DetachedChildIsReapedWhenItEnds) {
  auto command = standin_command();
  command.no_console_window = true;
  ASSERT_TRUE(start_detached(command));
  const auto run = standins_.wait_for_run("tool");
  ASSERT_TRUE(run);
  // The child runs in a session of its own, apart from this process's terminal session.
  EXPECT_NE(run->session_id, static_cast<long>(::getsid(0)));
  // Once it has ended, nothing of it may stay behind as a zombie.
  const auto proc_entry = "/proc/" + std::to_string(run->pid);
  // Reaping happens independently of this thread, so the /proc entry is polled until it
  // disappears.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::filesystem::exists(proc_entry) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(std::filesystem::exists(proc_entry)) << "process " << run->pid << " was left unreaped";
}

TEST_F(ProcessTest, DetachedChildOutlivesItsParent) {
  // Staying far longer than any wait here; the stand-ins' folder ends it.
  standins_.install("tool", {.stay_alive = 10min});
  ProcessCommand parent;
  // The parent is this same test program; the variable set below switches it into its detaching
  // role.
  parent.program = std::filesystem::read_symlink("/proc/self/exe").string();
  parent.environment_changes = {{DETACH_ROLE_VARIABLE, standins_.path().string()}};
  parent.standard_input = Stdio::null;
  parent.standard_output = Stdio::null;
  parent.standard_error = Stdio::null;
  auto ended = with_deadline([&] { return run_to_completion(parent); });
  ASSERT_TRUE(ended) << ended.error().message;
  // 0 means that start_detached succeeded inside the parent.
  ASSERT_EQ(ended->exit_code, 0);

  // The parent is gone; its detached child still runs its course.
  const auto run = standins_.wait_for_run("tool");
  ASSERT_TRUE(run);
  // This argument is set only in the detaching role, so the record is known to come from that
  // start.
  EXPECT_EQ(run->arguments, std::vector<std::string>{"detached"});
  EXPECT_FALSE(standins_.finished("tool"));
  EXPECT_TRUE(test::process_alive(run->pid));
}

}  // namespace
}  // namespace vesprin::platform
