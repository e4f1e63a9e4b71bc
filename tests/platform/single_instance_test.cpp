// The claim to run once per program file, between real processes: copies of
// this test program, started in the role below, claim as the launcher does.
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "support/files.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"

namespace vesprin::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Set when a copy of this program is run as a claimant: the file whose
// appearance ends a first start. It prints "first", "second" or "error:
// {text}"; a first start prints "forward" for each request for its window.
constexpr const char* CLAIM_ROLE_VARIABLE = "VESPRIN_SINGLE_INSTANCE_TEST_STOP_FILE";

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

[[maybe_unused]] const bool claim_role = [] {
  const char* stop_file = std::getenv(CLAIM_ROLE_VARIABLE);
  if (stop_file == nullptr) return false;
  auto claim = claim_single_instance("single instance probe");
  if (!claim) {
    say("error: " + claim.error().message);
    std::_Exit(1);
  }
  if (!claim->first()) {
    say("second");
    std::_Exit(0);
  }
  claim->on_bring_forward([] { say("forward"); });
  say("first");
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!fs::exists(stop_file) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  std::_Exit(0);
}();

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::size_t count_lines(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) {
    if (at == 0 || text[at - 1] == '\n') ++count;
  }
  return count;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  // A copy of this program at `relative` (a program file of its own).
  fs::path copy(const std::string& relative) {
    const fs::path path = dir_.path() / relative;
    fs::create_directories(path.parent_path());
    fs::copy_file(fs::read_symlink("/proc/self/exe"), path);
    return path;
  }

  std::unique_ptr<test::Program> start(const fs::path& program, const std::string& stop_name = "stop") {
    test::ProgramOptions options;
    options.program = program;
    options.working_directory = dir_.path();
    options.environment = {{CLAIM_ROLE_VARIABLE, (dir_.path() / stop_name).string()}};
    auto started = test::start_program(options);
    EXPECT_TRUE(started) << started.error().message;
    return started ? std::move(*started) : nullptr;
  }

  // Starts a claimant and waits for its first line.
  std::unique_ptr<test::Program> start_first(const fs::path& program, const std::string& stop_name) {
    auto started = start(program, stop_name);
    if (!started) return nullptr;
    EXPECT_TRUE(wait_until([&] { return !started->standard_output().empty(); })) << program;
    EXPECT_EQ(started->standard_output(), "first\n") << started->standard_error();
    return started;
  }

  // Runs a claimant that is to end by itself; its output.
  std::string run_to_end(const fs::path& program) {
    auto started = start(program, "never");
    if (!started) return {};
    const auto code = started->wait_for_exit(30s);
    EXPECT_TRUE(code) << code.error().message;
    return started->standard_output() + (code && *code != 0 ? "exit " + std::to_string(*code) + "\n" : "");
  }

  void stop(const std::string& stop_name, test::Program& program) {
    test::write_file(dir_.path() / stop_name, "");
    EXPECT_EQ(program.wait_for_exit(30s).value_or(-1), 0);
  }

  test::TempDir dir_{"vesprin-single-instance-"};
};

TEST_F(SingleInstanceTest, LaterStartsOfTheSameFileAskTheFirstAndEnd) {
  const fs::path program = copy("a/launcher");
  const fs::path other = copy("b/launcher");
  fs::create_symlink(program, dir_.path() / "link");

  auto first = start_first(program, "stop-first");
  ASSERT_TRUE(first);
  // By its path and through a link to it: the same file.
  EXPECT_EQ(run_to_end(program), "second\n");
  EXPECT_EQ(run_to_end(dir_.path() / "link"), "second\n");
  EXPECT_TRUE(wait_until([&] { return count_lines(first->standard_output(), "forward") == 2; }))
      << first->standard_output();

  // Another file of the same program is another program.
  auto beside = start_first(other, "stop-other");
  ASSERT_TRUE(beside);
  stop("stop-other", *beside);

  // The claim ends with its process.
  stop("stop-first", *first);
  auto again = start_first(program, "stop-again");
  ASSERT_TRUE(again);
  stop("stop-again", *again);
  EXPECT_EQ(count_lines(first->standard_output(), "forward"), 2u);
}

TEST_F(SingleInstanceTest, NamesFollowTheUserAndTheFile) {
  const std::string a = single_instance_name("/opt/vesprin/launcher");
  EXPECT_EQ(a, single_instance_name("/opt/vesprin/launcher"));
  EXPECT_EQ(a, single_instance_name("/opt/vesprin/./launcher"));
  EXPECT_NE(a, single_instance_name("/opt/vesprin/Launcher"));
  EXPECT_NE(a, single_instance_name("/opt/vesprin2/launcher"));
  EXPECT_TRUE(std::regex_match(a, std::regex("vesprin-launcher-" + std::to_string(::getuid()) + "-[0-9a-f]{16}"))) << a;
  EXPECT_EQ(path_digest(""), "cbf29ce484222325");  // FNV-1a's offset basis
  EXPECT_EQ(path_digest("a"), "af63dc4c8601ec8c");
}

// A process of another user that holds the name, or asks for the window,
// is not taken for an earlier start of the launcher.
TEST_F(SingleInstanceTest, AnotherUsersSocketIsNoEarlierStart) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const fs::path program = copy("a/launcher");
  const std::string name = single_instance_name(fs::canonical(program));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());

  // As "nobody": the name taken first.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t squatter = ::fork();
  ASSERT_GE(squatter, 0);
  if (squatter == 0) {
    ::close(ready[0]);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::setuid(65534) != 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0)
      std::_Exit(1);
    (void)::write(ready[1], "r", 1);
    ::pause();
    std::_Exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(run_to_end(program), "error: the launcher's claim is held by another user\nexit 1\n");
  ::kill(squatter, SIGKILL);
  ::waitpid(squatter, nullptr, 0);

  // As "nobody": a request for the window of a first start.
  auto first = start_first(program, "stop-first");
  ASSERT_TRUE(first);
  const pid_t asker = ::fork();
  ASSERT_GE(asker, 0);
  if (asker == 0) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::setuid(65534) != 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) std::_Exit(1);
    // The first start may have hung up already.
    (void)::send(fd, "F", 1, MSG_NOSIGNAL);
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(asker, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(run_to_end(program), "second\n");  // after the other user's request
  EXPECT_TRUE(wait_until([&] { return count_lines(first->standard_output(), "forward") == 1; }));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(first->standard_output(), "first\nforward\n");
  stop("stop-first", *first);
}

}  // namespace
}  // namespace vesprin::platform
