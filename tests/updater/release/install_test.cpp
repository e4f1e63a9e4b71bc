// install_update with stand-in "powershell.exe" and "msiexec.exe" programs.
// Every call runs in a child process of its own: on success it ends that
// process with exit code 0, on failure the child reports the error text.
#include "updater/release/install.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>

#include "support/captured_run.hpp"
#include "support/files.hpp"
#include "support/installer_bytes.hpp"
#include "support/standin.hpp"
#include "support/temp_dir.hpp"

namespace vesprin::updater {
namespace {

// A kind by its name in the manifest.
InstallerKind kind_named(std::string_view name) { return parse_installer_kind(name).value(); }

namespace fs = std::filesystem;
using test::read_file;

// How a child running install_update ended.
struct ChildOutcome {
  // No child can end with -1: exit codes run from 0 to 255 and deaths by signal are reported as
  // 128 plus the signal number.
  int exit_code = -1;                // 128 + signal when killed
  // Set even when the message is empty, so whether the call returned can be told apart from what
  // it said.
  std::optional<std::string> error;  // the returned text, when it returned
};

// Runs install_update in a forked child after `prepare` (environment,
// limits) and reports how the child ended; a child that returns sends the
// error text back through a pipe and exits with 3.
ChildOutcome install_in_child(const PendingUpdate& update, const std::vector<std::uint8_t>& bytes,
                              const std::function<void()>& prepare) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // The child gets a copy of the stdio buffers. Text still waiting in them could be printed twice,
  // once by each process, so they are emptied before the fork.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(fds[0]);
    // Runs after the fork, so changed variables, limits, signal settings and working directory end
    // with the child. The test process needs no clean-up and the next call starts fresh.
    prepare();
    const Error error = install_update(update, bytes);
    const std::string& text = error.message;
    // The result is stored because some C libraries warn when the result of write is dropped. The
    // _exit below skips the exit handlers and static destructors that the child inherited from the
    // test program.
    const ssize_t ignored = ::write(fds[1], text.data(), text.size());
    (void)ignored;
    ::_exit(3);
  }
  ::close(fds[1]);
  std::string text;
  bool returned = false;
  char buffer[4096];
  // Reads until end of file, which comes once every copy of the write end is closed. That is why
  // the parent closes its own copy first; with it open this loop would never finish.
  for (;;) {
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    // A signal may interrupt the read without anything being wrong, so that case is tried again.
    // Any other error ends the loop like end of file.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained. The other way round, a child whose message did not
  // fit in the pipe would block in write while the parent blocked here.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ChildOutcome outcome;
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  // A child killed by SIGKILL (9), for example, is reported as 137, the way a shell does it.
  if (WIFSIGNALED(status)) outcome.exit_code = 128 + WTERMSIG(status);
  // 3 is kept for "install_update returned". Success gives 0, and a prepare step that cannot
  // change folder exits with 4, which leaves the error unset and so fails the test's checks.
  returned = outcome.exit_code == 3;
  if (returned) outcome.error = text;
  return outcome;
}

// Set in a child: a file that an exit handler of the child creates, so that
// an orderly exit (handlers, static destructors) leaves a trace.
std::string exit_marker;
// atexit takes a function without arguments, so the path has to come through the global. The
// string is constructed before the handler is registered, so the handler runs before the string is
// destroyed.
void leave_exit_marker() { std::ofstream(exit_marker) << "exit handlers ran"; }

// Begins with a backslash so that it can be appended to a system root as it is. On a POSIX file
// system the backslashes are ordinary characters, so "Windows" plus this text is a single file
// name.
const std::string POWERSHELL_UNDER_ROOT = "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
const std::string MSIEXEC_UNDER_ROOT = "\\System32\\msiexec.exe";

class InstallTest : public testing::Test {
 protected:
  void SetUp() override {
    // A folder of its own, so that the checks for "empty" and "exactly one file" see nothing but
    // what install_update put there.
    tmpdir_ = root_ / "tmp";
    fs::create_directory(tmpdir_);
    // Not a real Windows folder: "{root}\System32\..." names a file in
    // root_ whose name holds backslashes, where a stand-in can be put.
    system_root_ = (root_ / "Windows").string();
    // Larger than 64 KiB, so a copy that stops after one buffer of that size would show in the
    // comparison.
    content_.resize(70'000);
    for (std::size_t i = 0; i < content_.size(); ++i) {
      // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern slowly, so repeated or
      // swapped blocks are noticed. Byte 0 is 0, while byte 256 is 1792 + 1, which is 1 after the
      // cut to eight bits.
      content_[i] = static_cast<char>(i * 7 + i / 251);
    }
    // Comes back in the environment test as the expected VESPRIN_UPDATE_TO.
    update_.version = "0.2.0";
    update_.running_version = "0.1.3";
    update_.installer_url = "https://127.0.0.1/installer";
  }

  // The child's environment: only the stand-ins on PATH, TMPDIR at the
  // empty folder, SYSTEMROOT as given.
  std::function<void()> environment(bool with_system_root) {
    // Captures the fixture and reads its members when called, so a test may point tmpdir_ or
    // system_root_ elsewhere before it installs.
    return [this, with_system_root] {
      ::setenv("PATH", standins_.path().c_str(), 1);
      ::setenv("TMPDIR", tmpdir_.c_str(), 1);
      // The variable is removed explicitly in the other case, because a value inherited from the
      // test process would change where the programs are looked for.
      if (with_system_root) {
        ::setenv("SYSTEMROOT", system_root_.c_str(), 1);
      } else {
        ::unsetenv("SYSTEMROOT");
      }
    };
  }

  // install_update of an installer of `kind`: the content with the header
  // of that kind written over its start.
  ChildOutcome install(const std::string& kind, bool with_system_root = false, const std::function<void()>& more = {}) {
    // Stays set in update_ after the call, as does anything a test changed in update_.config.
    update_.installer_kind = kind_named(kind);
    const std::string bytes = test::as_installer_of_kind(content_, kind);
    // Kept in the fixture rather than in a local, since written_installer() compares the file on
    // disk with it later.
    installer_.assign(bytes.begin(), bytes.end());
    auto env = environment(with_system_root);
    return install_in_child(update_, installer_, [&] {
      env();
      // Runs after the common environment so that a test can override parts of it, for instance
      // point TMPDIR at a folder that does not exist.
      if (more) more();
    });
  }

  // The one file in the temporary folder, checked for its name and bytes.
  fs::path written_installer(const std::string& extension) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(tmpdir_)) files.push_back(entry.path());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // method returns a path. With no file the next line gives back an empty path.
    EXPECT_EQ(files.size(), 1u);
    if (files.empty()) return {};
    const std::string name = files[0].filename().string();
    // The name is a dot, "tmp", six letters or digits and the extension, as in ".tmpAb12Cd.exe".
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(^\.tmp[A-Za-z0-9]{6})" + extension + "$"))) << name;
    // Compared inside EXPECT_TRUE so that a mismatch prints the short text below and not two
    // binary strings of 70,000 bytes.
    EXPECT_TRUE(read_file(files[0]) == std::string(installer_.begin(), installer_.end()))
        << "the file's bytes differ from the installer";
    return files[0];
  }

  // The file is argument 4, which other tests pick out by index. "/P, /R" is one argument here;
  // PowerShell reads the comma as a list of two installer arguments.
  std::vector<std::string> nsis_arguments(const fs::path& file) {
    return {"-NoProfile",    "-WindowStyle", "Hidden", "Start-Process", "\"" + file.string() + "\"",
            "-ArgumentList", "/P, /R"};
  }

  // PowerShell joins these into one command. Within a double-quoted string a doubled quote stands
  // for one quote, so """path""" becomes "path" with its quotes kept for msiexec. The semicolon
  // ends the first Start-Process, and -Wait holds the second, which starts the launcher again,
  // until the installation is over. The file is argument 9.
  std::vector<std::string> wix_arguments(const fs::path& file) {
    // The child is forked without an exec, so its /proc/self/exe is the same program as that of
    // the test process and the expected paths can be worked out here.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    return {"-NoProfile",
            "-WindowStyle",
            "Hidden",
            "Start-Process",
            "-Wait",
            "-FilePath",
            "$env:SYSTEMROOT\\System32\\msiexec.exe",
            "-ArgumentList",
            "/i,",
            "\"\"\"" + file.string() + "\"\"\"",
            ", /passive, \"INSTALLFOLDER=\"\"" + self.parent_path().string() + "\"\"\", /promptrestart;",
            "Start-Process",
            "\"" + self.string() + "\""};
  }

  // The direct start has no shell in between: the system root is not left to be expanded, the
  // folder carries no extra quotes, and no second command starts the launcher again.
  std::vector<std::string> msiexec_arguments(const fs::path& file) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    return {"/i", "\"\"\"" + file.string() + "\"\"\"", "/passive", "INSTALLFOLDER=" + self.parent_path().string(),
            "/promptrestart"};
  }

  test::StandinDir standins_;
  const test::TempDir root_dir_{"vesprin-install-"};
  // Initialised from root_dir_, so it has to stay declared after it: members are built in the
  // order of their declaration.
  const fs::path root_ = root_dir_.path();
  fs::path tmpdir_;
  std::string system_root_;
  std::string content_;
  std::vector<std::uint8_t> installer_;
  PendingUpdate update_;
};

// SYSTEMROOT is unset in this test, which leaves the search through PATH as the way to find
// PowerShell.
TEST_F(InstallTest, NsisStartsPowerShellFromPathAndExits) {
  standins_.install("powershell.exe");
  const fs::path marker = root_ / "exit-marker";
  // The handler is registered in the child alone. Had install_update ended the process through
  // exit(), the marker file would exist afterwards.
  const ChildOutcome outcome = install("nsis", false, [&] {
    exit_marker = marker.string();
    std::atexit(leave_exit_marker);
  });
  // gtest evaluates the streamed text only when the check fails, so the empty optional is not
  // dereferenced on success.
  EXPECT_FALSE(outcome.error) << *outcome.error;
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_FALSE(fs::exists(marker)) << "the process ran its exit handlers instead of ending at once";

  const fs::path file = written_installer(".exe");
  // The launcher ends without waiting for the program it started, so the record may appear later
  // than the child's exit.
  const auto run = standins_.wait_for_run("powershell.exe");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->program, "powershell.exe");  // found through the program search
  EXPECT_EQ(run->arguments, nsis_arguments(file));
  EXPECT_EQ(file.parent_path(), tmpdir_);
  // The forked child shares the session of the test process, so a different id means that a new
  // session was made before the program started.
  EXPECT_NE(run->session_id, ::getsid(0)) << "not detached from the launcher's session";
  // Still there after the launcher has ended, for the installer to run.
  ASSERT_TRUE(standins_.wait_until_finished("powershell.exe"));
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(InstallTest, NsisUsesPowerShellUnderSystemRoot) {
  standins_.install("powershell.exe");  // on PATH, must not be the one used
  // The stand-in records beside its own file, so SYSTEMROOT leads into the
  // stand-in folder.
  system_root_ = (standins_.path() / "Windows").string();
  // "Windows" plus the constant names the same file as system_root_ plus the constant, which is
  // the path install_update is expected to build.
  standins_.install("Windows" + POWERSHELL_UNDER_ROOT);

  const ChildOutcome outcome = install("nsis", /*with_system_root=*/true);
  EXPECT_FALSE(outcome.error) << *outcome.error;
  EXPECT_EQ(outcome.exit_code, 0);

  const fs::path file = written_installer(".exe");
  const auto run = standins_.wait_for_run("Windows" + POWERSHELL_UNDER_ROOT);
  ASSERT_TRUE(run);
  // The full path, in contrast to the bare name recorded when the program is found through PATH.
  EXPECT_EQ(run->program, system_root_ + POWERSHELL_UNDER_ROOT);
  EXPECT_EQ(run->arguments, nsis_arguments(file));
  EXPECT_TRUE(standins_.runs("powershell.exe").empty());
}

TEST_F(InstallTest, NsisWithoutPowerShellReturnsAndKeepsTheLauncher) {
  standins_.install("powershell.exe");  // on PATH, but SYSTEMROOT points elsewhere
  const ChildOutcome outcome = install("nsis", /*with_system_root=*/true);
  ASSERT_TRUE(outcome.error) << "exit code " << outcome.exit_code;
  EXPECT_EQ(*outcome.error, "installer failed to start: No such file or directory (os error 2)");
  written_installer(".exe");  // written and kept before the start was tried
  EXPECT_TRUE(standins_.runs("powershell.exe").empty());
}

TEST_F(InstallTest, WixRunsTheWindowsInstallerThroughPowerShell) {
  standins_.install("powershell.exe");
  standins_.install("msiexec.exe");
  const ChildOutcome outcome = install("wix");
  EXPECT_FALSE(outcome.error) << *outcome.error;
  EXPECT_EQ(outcome.exit_code, 0);

  const fs::path file = written_installer(".msi");
  const auto run = standins_.wait_for_run("powershell.exe");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->program, "powershell.exe");
  EXPECT_EQ(run->arguments, wix_arguments(file));
  // msiexec.exe is named inside the PowerShell arguments; install_update must not start it as well
  // when PowerShell could be started.
  EXPECT_TRUE(standins_.runs("msiexec.exe").empty());
}

TEST_F(InstallTest, WixFallsBackToTheWindowsInstaller) {
  struct Case {
    const char* name;
    bool with_system_root;
    std::string msiexec;  // where the stand-in is, relative to the stand-in folder
  };
  const Case cases[] = {
      {"from PATH", false, "msiexec.exe"},
      {"under SYSTEMROOT", true, "Windows" + MSIEXEC_UNDER_ROOT},
  };
  system_root_ = (standins_.path() / "Windows").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // written_installer() expects exactly one file, so the one from the previous round has to go.
    for (const auto& entry : fs::directory_iterator(tmpdir_)) fs::remove(entry.path());
    standins_.install(c.msiexec);
    const ChildOutcome outcome = install("wix", c.with_system_root);
    EXPECT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(outcome.exit_code, 0);

    const fs::path file = written_installer(".msi");
    const auto run = standins_.wait_for_run(c.msiexec);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->program, c.with_system_root ? system_root_ + MSIEXEC_UNDER_ROOT : c.msiexec);
    EXPECT_EQ(run->arguments, msiexec_arguments(file));
    fs::remove(standins_.path(c.msiexec));
  }
}

// The installer, and through it the launcher started afterwards, learn the
// version being installed; the installer program also the running
// launcher's folder, which it installs into. What an earlier update told
// this launcher goes no further.
TEST_F(InstallTest, InstallerLearnsTheVersionAndTheLaunchersFolder) {
  const std::string folder = fs::read_symlink("/proc/self/exe").parent_path().string();
  const std::vector<std::string> recorded{"VESPRIN_UPDATE_TO", "VESPRIN_UPDATE_FOLDER", "VESPRIN_UPDATE_FAILED",
                                          "VESPRIN_UPDATE_STARTED"};
  struct Case {
    const char* kind;
    const char* starter;
    // Empty means that the variable must be absent. The wix kinds get the folder as INSTALLFOLDER
    // among their arguments instead.
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"nsis", "powershell.exe", folder},
      {"wix", "powershell.exe", std::nullopt},
      {"wix", "msiexec.exe", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " through " + c.starter);
    for (const auto& entry : fs::directory_iterator(tmpdir_)) fs::remove(entry.path());
    for (const char* name : {"powershell.exe", "msiexec.exe"}) fs::remove(standins_.path(name));
    test::Behaviour behaviour;
    behaviour.record_environment = recorded;
    standins_.install(c.starter, behaviour);
    // powershell.exe serves two of the cases. Passing the number of runs already recorded makes
    // the wait below pick the new run and not the one of an earlier case.
    const std::size_t earlier_runs = standins_.runs(c.starter).size();
    // Leftovers of an earlier update. "/elsewhere" must be replaced by the real folder for nsis
    // and removed for wix; the other two must be gone in each case.
    const ChildOutcome outcome = install(c.kind, false, [] {
      ::setenv("VESPRIN_UPDATE_FAILED", "in-use", 1);
      ::setenv("VESPRIN_UPDATE_STARTED", "Local\\vesprin-update-started-1", 1);
      ::setenv("VESPRIN_UPDATE_FOLDER", "/elsewhere", 1);
    });
    EXPECT_FALSE(outcome.error) << *outcome.error;
    const auto run = standins_.wait_for_run(c.starter, earlier_runs);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->environment.at("VESPRIN_UPDATE_TO"), "0.2.0");
    EXPECT_EQ(run->environment.at("VESPRIN_UPDATE_FOLDER"), c.folder);
    EXPECT_EQ(run->environment.at("VESPRIN_UPDATE_FAILED"), std::nullopt);
    EXPECT_EQ(run->environment.at("VESPRIN_UPDATE_STARTED"), std::nullopt);
  }
}

TEST_F(InstallTest, WixWithNeitherProgramReturnsAndKeepsTheLauncher) {
  const ChildOutcome outcome = install("wix");
  ASSERT_TRUE(outcome.error) << "exit code " << outcome.exit_code;
  EXPECT_EQ(*outcome.error, "installer failed to start: No such file or directory (os error 2)");
}

// A temporary folder whose path PowerShell would expand or end early: the
// PowerShell arguments carry it escaped, msiexec.exe gets it as it is.
TEST_F(InstallTest, PathsReachPowerShellAsWritten) {
  // Holds each sign that matters inside a PowerShell string: a variable, a backtick, a
  // subexpression and typographic double quotes, which PowerShell accepts as string ends.
  tmpdir_ = root_ / "Jo$e a`b $(calc) \u201Cq\u201D";
  fs::create_directory(tmpdir_);
  // Written out by hand rather than made with powershell_double_quoted_text, so that a mistake in
  // that function cannot hide in the expectation. Each special sign gets one backtick; spaces and
  // parentheses stay.
  const std::string escaped_folder = root_.string() + "/Jo`$e a``b `$(calc) `\u201Cq`\u201D";
  auto clear = [&] {
    for (const auto& entry : fs::directory_iterator(tmpdir_)) fs::remove(entry.path());
  };
  standins_.install("powershell.exe");

  EXPECT_EQ(install("nsis").exit_code, 0);
  fs::path file = written_installer(".exe");
  auto run = standins_.wait_for_run("powershell.exe");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments.at(4), "\"" + escaped_folder + "/" + file.filename().string() + "\"");

  clear();
  EXPECT_EQ(install("wix").exit_code, 0);
  file = written_installer(".msi");
  // The 1 skips the nsis run recorded above.
  run = standins_.wait_for_run("powershell.exe", 1);
  ASSERT_TRUE(run);
  std::vector<std::string> expected = wix_arguments(file);
  // wix_arguments() puts the path in unescaped, so the one argument that holds the temporary
  // folder is replaced by its escaped form.
  expected.at(9) = "\"\"\"" + escaped_folder + "/" + file.filename().string() + "\"\"\"";
  EXPECT_EQ(run->arguments, expected);

  clear();
  // Taking PowerShell away forces the fallback, whose arguments must hold the path without
  // backticks.
  fs::remove(standins_.path("powershell.exe"));
  standins_.install("msiexec.exe");
  EXPECT_EQ(install("wix").exit_code, 0);
  file = written_installer(".msi");
  run = standins_.wait_for_run("msiexec.exe");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, msiexec_arguments(file));
}

// Whatever folder the launcher runs in, here one whose name holds "[",
// which Windows PowerShell 5.1's Start-Process reads as a wildcard in its
// current folder, the program that starts the installer runs in the
// temporary folder that holds it.
TEST_F(InstallTest, InstallerIsStartedInTheTemporaryFolder) {
  const fs::path launcher_folder = root_ / "Juegos [beta] (x86)";
  fs::create_directory(launcher_folder);
  struct Case {
    const char* kind;
    const char* starter;
    const char* extension;
  };
  const Case cases[] = {
      {"nsis", "powershell.exe", ".exe"},
      {"wix", "powershell.exe", ".msi"},
      {"wix", "msiexec.exe", ".msi"},  // without PowerShell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " through " + c.starter);
    for (const auto& entry : fs::directory_iterator(tmpdir_)) fs::remove(entry.path());
    for (const char* program : {"powershell.exe", "msiexec.exe"}) fs::remove(standins_.path(program));
    standins_.install(c.starter);
    const std::size_t earlier_runs = standins_.runs(c.starter).size();

    const ChildOutcome outcome = install(c.kind, false, [&] {
      // A child that could not change folder would test nothing, so it ends with 4, which fails
      // the checks for success below.
      if (::chdir(launcher_folder.c_str()) != 0) ::_exit(4);
    });
    EXPECT_FALSE(outcome.error) << *outcome.error;
    EXPECT_EQ(outcome.exit_code, 0);
    const fs::path file = written_installer(c.extension);
    const auto run = standins_.wait_for_run(c.starter, earlier_runs);
    ASSERT_TRUE(run);
    // The recorded folder must be the temporary one although the launcher was moved to the folder
    // with the brackets just before.
    EXPECT_EQ(run->working_directory, tmpdir_.string());
    EXPECT_EQ(file.parent_path(), tmpdir_);
  }
}

TEST_F(InstallTest, NsisWithoutInstallerArgumentsLeavesOutTheList) {
  standins_.install("powershell.exe");
  // For nsis this style yields no arguments. -ArgumentList without a value is an error in
  // PowerShell, so the parameter has to disappear together with the list.
  update_.config.install_style = InstallStyle::BasicUi;
  const ChildOutcome outcome = install("nsis");
  EXPECT_EQ(outcome.exit_code, 0);
  const fs::path file = written_installer(".exe");
  const auto run = standins_.wait_for_run("powershell.exe");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, (std::vector<std::string>{"-NoProfile", "-WindowStyle", "Hidden", "Start-Process",
                                                      "\"" + file.string() + "\""}));
}

TEST_F(InstallTest, OtherKindsAreRefusedBeforeAnythingIsWritten) {
  standins_.install("powershell.exe");
  standins_.install("msiexec.exe");
  for (const char* kind : {"app", "appimage"}) {
    const ChildOutcome outcome = install(kind);
    ASSERT_TRUE(outcome.error) << kind << ": exit code " << outcome.exit_code;
    EXPECT_EQ(*outcome.error, "Unsupported update format for the current target") << kind;
    // Checked in each round, so a file written for the first kind is not put down to the second.
    EXPECT_TRUE(fs::is_empty(tmpdir_)) << kind;
  }
  EXPECT_TRUE(standins_.runs("powershell.exe").empty());
  EXPECT_TRUE(standins_.runs("msiexec.exe").empty());
}

// What the bytes are must be what the kind announces, before anything is
// written or started; the kind itself is checked first.
TEST_F(InstallTest, BytesOfAnotherKindAreRefusedBeforeAnythingIsWritten) {
  standins_.install("powershell.exe");
  standins_.install("msiexec.exe");
  struct Case {
    const char* name;
    const char* kind;
    std::string bytes;
    std::string expected;
  };
  const std::string not_a_program = "the installer is not a Windows program";
  const std::string not_a_package = "the installer is not a Windows Installer package";
  // Also used with the kind "app" below, where the bytes would pass as a program and the refusal
  // must come from the kind.
  const std::string program = test::as_windows_program(content_);
  const Case cases[] = {
      {"random bytes as nsis", "nsis", content_, not_a_program},
      {"a package as nsis", "nsis", test::as_windows_installer_package(content_), not_a_program},
      {"a program as wix", "wix", program, not_a_package},
      {"random bytes as wix", "wix", content_, not_a_package},
      {"nothing as nsis", "nsis", "", not_a_program},
      {"nothing as wix", "wix", "", not_a_package},
      {"a program as app", "app", program, "Unsupported update format for the current target"},
      {"random bytes as appimage", "appimage", content_, "Unsupported update format for the current target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    update_.installer_kind = kind_named(c.kind);
    const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    // Calls install_in_child directly, because install() would write a matching header over the
    // bytes and so remove the mismatch under test.
    const ChildOutcome outcome = install_in_child(update_, bytes, environment(false));
    ASSERT_TRUE(outcome.error) << "exit code " << outcome.exit_code;
    EXPECT_EQ(*outcome.error, c.expected);
    EXPECT_TRUE(fs::is_empty(tmpdir_));
  }
  EXPECT_TRUE(standins_.runs("powershell.exe").empty());
  EXPECT_TRUE(standins_.runs("msiexec.exe").empty());
}

TEST_F(InstallTest, FileFailuresNameThePathAndLeaveNothing) {
  standins_.install("powershell.exe");
  const std::string name_pattern = R"(/\.tmp[A-Za-z0-9]{6}\.exe$)";

  // The folder does not exist.
  const fs::path missing = root_ / "missing";
  // The message must name the file that was to be created, not just its folder, even though the
  // file never came into being.
  ChildOutcome outcome = install("nsis", false, [&] { ::setenv("TMPDIR", missing.c_str(), 1); });
  ASSERT_TRUE(outcome.error) << "exit code " << outcome.exit_code;
  EXPECT_TRUE(std::regex_match(*outcome.error, std::regex("No such file or directory \\(os error 2\\) at path " +
                                                          missing.string() + name_pattern)))
      << *outcome.error;

  // The write fails part way: the file-size limit stops it.
  outcome = install("nsis", false, [] {
    ::signal(SIGXFSZ, SIG_IGN);
    // Far below the 70,000 bytes of the installer, so the file is begun but cannot be finished.
    // Going over the limit raises SIGXFSZ, which by default kills the process; with the signal
    // ignored, write fails with EFBIG (27) and the error text can be returned.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  ASSERT_TRUE(outcome.error) << "exit code " << outcome.exit_code;
  EXPECT_TRUE(std::regex_match(
      *outcome.error, std::regex("File too large \\(os error 27\\) at path " + tmpdir_.string() + name_pattern)))
      << *outcome.error;
  EXPECT_TRUE(fs::is_empty(tmpdir_)) << "the partial file was left behind";
  EXPECT_TRUE(standins_.runs("powershell.exe").empty());
}

TEST_F(InstallTest, RelativeTemporaryFolderIsTakenFromTheCurrentDirectory) {
  standins_.install("powershell.exe");
  const ChildOutcome outcome = install("nsis", false, [&] {
    ::setenv("TMPDIR", "tmp", 1);
    // From root_, the relative "tmp" is the same folder as tmpdir_, so written_installer() finds
    // the file as usual.
    if (::chdir(root_.c_str()) != 0) ::_exit(4);
  });
  EXPECT_EQ(outcome.exit_code, 0);
  const fs::path file = written_installer(".exe");
  const auto run = standins_.wait_for_run("powershell.exe");
  ASSERT_TRUE(run);
  // The path handed over has to be absolute. The started program runs in the temporary folder,
  // where "tmp/..." would be looked up as "tmp/tmp/...".
  EXPECT_EQ(run->arguments.at(4), "\"" + (root_ / "tmp" / file.filename()).string() + "\"");
}

TEST_F(InstallTest, EveryRunDrawsANewName) {
  standins_.install("powershell.exe");
  // The folder is not cleared between the runs, so a name drawn twice would leave fewer than three
  // files or make a run fail.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(install("nsis").exit_code, 0);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(tmpdir_)) ++files;
  EXPECT_EQ(files, 3u);
}

TEST(PowerShellQuotedText, EscapesWhatPowerShellWouldReadOtherwise) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Dollar sign, backtick, straight double quote and the typographic double quotes U+201C to
  // U+201E gain a backtick; single quotes do not end a double-quoted string and stay. Each sign is
  // treated by itself: two dollars, two backticks and two quotes, six characters, become twelve.
  const Case cases[] = {
      {R"(C:\Users\Jo\AppData\Local\Temp\.tmpAb12Cd.exe)", R"(C:\Users\Jo\AppData\Local\Temp\.tmpAb12Cd.exe)"},
      {R"(C:\Users\Jo$e\x.exe)", R"(C:\Users\Jo`$e\x.exe)"},
      {R"(C:\Users\a`b\x.exe)", R"(C:\Users\a``b\x.exe)"},
      {R"(C:\Users\$(calc)\x.exe)", R"(C:\Users\`$(calc)\x.exe)"},
      {R"(C:\Users\$env:USERNAME\x.exe)", R"(C:\Users\`$env:USERNAME\x.exe)"},
      {"C:\\Users\\O\u2019Brien\\x.exe", "C:\\Users\\O\u2019Brien\\x.exe"},
      {"\u2018single\u2019", "\u2018single\u2019"},
      {"\u201Cquoted\u201D", "`\u201Cquoted`\u201D"},
      {"\u201Elow\u201C", "`\u201Elow`\u201C"},
      {R"(say "hi")", R"(say `"hi`")"},
      {"$$``\"\"", "`$`$`````\"`\""},
      {"", ""},
      // Bytes that only begin a typographic quote stay as they are.
      {"a\xE2\x80", "a\xE2\x80"},
      {"\xE2\x80\x9B\xE2\x80\x9F", "\xE2\x80\x9B\xE2\x80\x9F"},
  };
  for (const Case& c : cases) {
    // U+201B and U+201F share the bytes E2 80 with the escaped quotes, so the third byte has to
    // decide, and text that ends after E2 80 must not be read past its end.
    EXPECT_EQ(powershell_double_quoted_text(c.text), c.expected) << c.text;
  }
}

TEST(InstallerArguments, ByKindStyleAndExtras) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* kind;
    InstallStyle style;
    Args extra;
    Args expected;
  };
  // The style's own arguments come first and the extras follow in their given order. For nsis, /R
  // goes with Passive and Quiet but not with BasicUi, so that style without extras gives an empty
  // list.
  const Case cases[] = {
      {"nsis", InstallStyle::Passive, {}, {"/P", "/R"}},
      {"nsis", InstallStyle::Quiet, {}, {"/S", "/R"}},
      {"nsis", InstallStyle::BasicUi, {}, {}},
      {"nsis", InstallStyle::BasicUi, {"/D=x"}, {"/D=x"}},
      {"wix", InstallStyle::Passive, {}, {"/passive"}},
      {"wix", InstallStyle::Quiet, {}, {"/quiet"}},
      {"wix", InstallStyle::BasicUi, {"A=1", "B=2"}, {"/qb+", "A=1", "B=2"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(installer_arguments(kind_named(c.kind), c.style, c.extra), c.expected)
        << c.kind << " " << static_cast<int>(c.style);
  }
}

// check_installer_content reads only what lies within the bytes.
TEST(InstallerContent, WindowsProgramHeaders) {
  using Bytes = std::vector<std::uint8_t>;
  const std::string header = test::windows_program_header();
  auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
  // The header with the 32-bit e_lfanew at 0x3C replaced.
  auto with_pe_offset = [&](std::uint32_t offset) {
    std::string text = header;
    // Writes the offset with its lowest byte first: 0x10000 becomes 00 00 01 00 at 0x3C to 0x3F.
    for (int i = 0; i < 4; ++i) text[0x3C + i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
    return text;
  };
  // 64 bytes is just enough to hold the whole e_lfanew field (0x3C + 4 = 0x40). With MZ in front,
  // the offset read from it is 0xA7A7A7A7, far past the end, so the check has to stop there.
  const std::string hash_of_installer(64, '\xA7');
  std::string hash_with_mz = hash_of_installer;
  hash_with_mz[0] = 'M';
  hash_with_mz[1] = 'Z';
  struct Case {
    const char* name;
    std::string bytes;
    bool program;
  };
  // The shortest accepted input has 0x46 bytes: the PE header at 0x40, four bytes of signature and
  // two of machine. One byte less is refused. The offset 0xFFFFFFFF guards against overflow:
  // adding those six bytes in 32 bits would wrap round to 5 and look as if it were inside the
  // data.
  const Case cases[] = {
      {"x86-64", header, true},
      {"x86", test::windows_program_header(test::MACHINE_X86), true},
      {"ARM64", test::windows_program_header(test::MACHINE_ARM64), true},
      {"followed by more", test::as_windows_program(std::string(5000, 'x')), true},
      {"PE header right after e_lfanew", with_pe_offset(0x40), true},
      {"empty", "", false},
      {"M only", "M", false},
      {"MZ only", "MZ", false},
      {"cut before e_lfanew", header.substr(0, 0x3C), false},
      {"cut inside e_lfanew", header.substr(0, 0x3E), false},
      {"cut after e_lfanew", header.substr(0, 0x40), false},
      {"cut inside the PE signature", header.substr(0, 0x42), false},
      {"cut after the PE signature", header.substr(0, 0x44), false},
      {"cut inside the machine", header.substr(0, 0x45), false},
      {"cut after the machine", header.substr(0, 0x46), true},
      {"e_lfanew at the end", with_pe_offset(static_cast<std::uint32_t>(header.size())), false},
      {"e_lfanew past the end", with_pe_offset(0x10000), false},
      {"e_lfanew huge", with_pe_offset(0xFFFFFFFF), false},
      {"PE signature at the very end, no machine",
       with_pe_offset(static_cast<std::uint32_t>(header.size())) + std::string("PE\0\0", 4), false},
      {"machine one byte short at the end",
       with_pe_offset(static_cast<std::uint32_t>(header.size())) + std::string("PE\0\0\x64", 5), false},
      {"lower-case mz", "mz" + header.substr(2), false},
      {"no PE signature",
       [&] {
         // The signature starts at 0x40, so this damages its second letter and leaves everything
         // before it intact.
         std::string t = header;
         t[0x41] = 'X';
         return t;
       }(),
       false},
      {"PE signature without its zeros",
       [&] {
         // The last of the four signature bytes; comparing just the two letters would let this one
         // pass.
         std::string t = header;
         t[0x43] = 1;
         return t;
       }(),
       false},
      {"machine of Itanium", test::windows_program_header(0x0200), false},
      {"machine of ARM (32-bit)", test::windows_program_header(0x01C4), false},
      {"machine unknown (0)", test::windows_program_header(0), false},
      {"machine byte-swapped", test::windows_program_header(0x6486), false},
      {"the 64-byte hash of an installer", hash_of_installer, false},
      {"a hash beginning with MZ", hash_with_mz, false},
      {"a Windows Installer package", test::as_windows_installer_package(std::string(5000, 'x')), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes b = bytes(c.bytes);
    const auto result = check_installer_content(kind_named("nsis"), b);
    EXPECT_EQ(result.has_value(), c.program);
    if (!result) {
      // One message covers each way to fail, whether the bytes are cut short, lack a signature or
      // name another machine.
      EXPECT_EQ(result.error().message, "the installer is not a Windows program");
    }
  }
}

TEST(InstallerContent, WindowsInstallerPackages) {
  const std::string signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  struct Case {
    const char* name;
    std::string bytes;
    bool package;
  };
  // The eight leading bytes decide: they pass alone or with anything after them, so a pass does
  // not show that the package is complete. Seven of them, or a different last one, are refused.
  const Case cases[] = {
      {"the signature alone", signature, true},
      {"followed by more", signature + std::string(4096, '\0'), true},
      {"empty", "", false},
      {"cut short", signature.substr(0, 7), false},
      {"last byte differs", signature.substr(0, 7) + "\xE0" + std::string(100, '\0'), false},
      {"a Windows program", test::as_windows_program(std::string(4096, '\0')), false},
      {"the 64-byte hash of an installer", std::string(64, '\xD0'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> b(c.bytes.begin(), c.bytes.end());
    const auto result = check_installer_content(kind_named("wix"), b);
    EXPECT_EQ(result.has_value(), c.package);
    if (!result) {
      EXPECT_EQ(result.error().message, "the installer is not a Windows Installer package");
    }
  }
  // Kinds that are not installed here are refused whatever the bytes.
  for (const char* kind : {"app", "appimage"}) {
    // These bytes would pass for wix, so the refusal can only come from the kind.
    const std::vector<std::uint8_t> b(signature.begin(), signature.end());
    const auto result = check_installer_content(kind_named(kind), b);
    ASSERT_FALSE(result) << kind;
    EXPECT_EQ(result.error().message, "Unsupported update format for the current target") << kind;
  }
}

// Real installers made by makensis (Debian's nsis, for 32-bit and 64-bit
// targets) pass as Windows programs and fail as Windows Installer packages.
TEST(InstallerContent, InstallersMadeByMakensis) {
  const test::TempDir dir("vesprin-makensis-");
  // The two targets give programs with different machine values, so both are tried on real output
  // and not just on made-up headers.
  for (const char* target : {"x86-unicode", "amd64-unicode"}) {
    SCOPED_TRACE(target);
    const fs::path script = dir.path() / (std::string(target) + ".nsi");
    const fs::path made = dir.path() / (std::string(target) + ".exe");
    // The section is empty but needed, since makensis refuses a script without one. The resulting
    // installer is read and never run.
    test::write_file(script, "Unicode true\nTarget " + std::string(target) + "\nOutFile \"" + made.string() +
                                 "\"\nRequestExecutionLevel user\nSilentInstall silent\nSection\nSectionEnd\n");
    // makensis has to be present: without it the test fails rather than being skipped.
    const auto run = test::run_captured("makensis", {"-V2", script.string()});
    ASSERT_TRUE(run) << run.error().message;
    ASSERT_EQ(run->exit_code, 0) << run->standard_output << run->standard_error;
    const std::string text = read_file(made);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const auto program = check_installer_content(kind_named("nsis"), bytes);
    EXPECT_TRUE(program) << program.error().message;
    EXPECT_FALSE(check_installer_content(kind_named("wix"), bytes));
  }
}

}  // namespace
}  // namespace vesprin::updater
