// Starting other programs: the running-game query, the game's launch script
// and the installer hand-over. Two ways to run a program: detached (started
// and forgotten; it outlives the launcher) and to completion (its output
// captured, its exit code collected).
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace vesprin::platform {

// Where one of the child's standard streams goes.
enum class Stdio {
  inherit,  // the launcher's own stream
  null,     // the null device
  pipe,     // a pipe to the launcher: input from `ProcessCommand::input`,
            // output captured into `ProcessOutput`; only in run_to_completion
};

struct ProcessCommand {
  // A path, or a bare name without a directory part, which the system's
  // standard program search finds: on POSIX the folders of the launcher's
  // PATH; on Windows CreateProcessW's search, which adds ".exe" to a name
  // without an extension and looks in the launcher's own folder, the
  // launcher's current directory, the system folders (System32, System, the
  // Windows folder) and only then in the folders of PATH. Programs of the
  // system are therefore named by system_program() instead. A relative path
  // with a directory part is taken relative to the launcher's current
  // directory, never relative to `working_directory`.
  std::string program;
  // Passed to the program as separate arguments, each arriving unchanged
  // (on Windows through the standard command-line quoting).
  std::vector<std::string> arguments;
  // The child's current directory; nothing keeps the launcher's.
  std::optional<std::filesystem::path> working_directory;
  // The child's environment is the launcher's, with these changes applied
  // in order: a value sets the variable, nothing removes it. The update's
  // installer learns of the update this way, the game's launch script is
  // kept from that news, and the tests hand their child programs a role or
  // a folder.
  // It stays here because the environment reaches the child in the call
  // that starts it (posix_spawn's envp, CreateProcessW's block); changing
  // the launcher's own environment around the start instead is not safe
  // while other threads run.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment_changes;

  Stdio standard_input = Stdio::inherit;
  Stdio standard_output = Stdio::inherit;
  Stdio standard_error = Stdio::inherit;
  // Written to the child's standard input when that is a pipe, which is then
  // closed. A child that exits without reading it all is no error. Only the
  // tests feed a child. It stays here because the input must be written
  // while the output pipes are read (one poll loop on POSIX, a thread per
  // pipe on Windows): a child that fills its output pipe before it has read
  // its input would otherwise wait forever, and so would the launcher.
  std::string input;

  // Keeps the system from opening a console window for the child
  // (CREATE_NO_WINDOW on Windows; nothing to do on POSIX).
  bool no_console_window = false;
};

struct ProcessOutput {
  // The exit code; a POSIX child ended by a signal reports 128 + the
  // signal's number, as the shells do.
  int exit_code = 0;
  std::string standard_output;  // the bytes read, when it was a pipe
  std::string standard_error;
};

// Whether any text of `command` (program, arguments, working directory,
// environment changes) holds a NUL. The system reads each of them only up
// to its first NUL, so such a command would silently become a different,
// shorter one: both ways of starting a program refuse it.
[[nodiscard]] bool holds_nul(const ProcessCommand& command);

// Whether any of the child's standard streams is a pipe.
[[nodiscard]] bool has_pipe(const ProcessCommand& command);

// The error of a run to completion that outlived its time limit.
[[nodiscard]] Error time_limit_passed(std::chrono::milliseconds limit);

// Starts the program and lets it go: every handle is released at once, the
// child is never waited for and goes on after the launcher has ended. Fails
// only when the program could not be started (not found, not executable,
// working directory unusable, ...), with the system's error text. Pipes are
// refused here: nobody would read or write them. Both ways refuse a command
// with a NUL in any of its texts, as an invalid argument.
[[nodiscard]] Expected<void> start_detached(const ProcessCommand& command);

// Starts the program, feeds its input pipe and reads its output pipes, all
// at the same time until each has reached its end (a child filling one pipe
// while the launcher waits on another can never stall), then waits for the
// child and collects its exit code.
//
// Without a time limit it waits as long as that takes. With one, counted
// from the start, a child that has not ended by then is ended (SIGKILL;
// TerminateProcess) and collected, the launcher's ends of the pipes are
// closed, even while a program the child started still holds the other
// ends, and the run fails with "the process did not end within {limit} ms".
[[nodiscard]] Expected<ProcessOutput> run_to_completion(
    const ProcessCommand& command, std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

// The program of the operating system at `path_in_system_folder` (a file
// name, or a path such as "WindowsPowerShell\\v1.0\\powershell.exe"), as
// the launcher starts it. On Windows the full path under the system folder
// (GetSystemDirectoryW), so that a program of the same name in the
// launcher's folder or the current folder, which the standard search looks
// at first, is never the one started. On POSIX, where these programs exist
// only as the tests' stand-ins, the bare file name for the PATH search.
// Fails with the system's text when the system folder is unknown.
[[nodiscard]] Expected<std::string> system_program(std::string_view path_in_system_folder);

// Ends the whole process at once with `code`, after flushing the C
// streams: no destructors, no atexit handlers, no orderly shutdown of
// other threads.
[[noreturn]] void exit_process_now(int code);

}  // namespace vesprin::platform
