#include "game/running_game.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/standin.hpp"

namespace vesprin::game {
namespace {

// Adds whole lines, so the text may exceed `size` by up to one line.
std::string filler(std::size_t size) {
  std::string text;
  text.reserve(size);
  while (text.size() < size) text += "\"svchost.exe\",\"1044\",\"Services\",\"0\",\"12.345 K\"\r\n";
  return text;
}

TEST(RunningGame, JudgesTheOutputOfTasklist) {
  struct Case {
    std::string label;
    bool installed;
    std::string standard_output;
    std::string standard_error;
    int exit_code;
    bool running;
  };
  const std::string csv = "\"vesprin-desktop.exe\",\"4242\",\"Console\",\"1\",\"210.112 K\"\r\n";
  // The name is matched as raw text: "vesprin-desktop.exe.bak" counts, and broken UTF-8 around the
  // name does no harm. The dotted capital I, C4 B0, does not fold to i. The megabyte rows exceed a
  // pipe's buffer on both streams, so reading one to its end before the other would hang.
  const std::vector<Case> cases = {
      {"csv line", true, csv, "", 0, true},
      {"capitals", true, "\"VESPRIN-DESKTOP.EXE\",\"4242\"\r\n", "", 0, true},
      {"mixed case", true, "Vesprin-Desktop.Exe", "", 0, true},
      {"no such task", true, "INFO: No tasks are running which match the specified criteria.\r\n", "", 0, false},
      {"empty output", true, "", "", 0, false},
      {"only on stderr", true, "", "vesprin-desktop.exe", 0, false},
      {"exit code ignored", true, csv, "ERROR: something", 1, true},
      {"other game file", true, "\"vesprin-desktop.exe.bak\"", "", 0, true},
      {"near miss", true, "\"vesprin-desktop.ex\",\"vesprin_desktop.exe\"", "", 0, false},
      {"invalid utf-8 around", true, "\xff\xfe\x80vesprin-desktop.exe\xc3\x28\xed\xa0\x80", "", 0, true},
      {"invalid utf-8 inside", true, "vesprin-desk\xfftop.exe", "", 0, false},
      {"non-ascii capital", true, "VESPR\xc4\xb0N-DESKTOP.EXE", "", 0, false},
      {"megabytes, name last", true, filler(3 * 1024 * 1024) + csv, filler(3 * 1024 * 1024), 0, true},
      {"megabytes, name on stderr", true, filler(2 * 1024 * 1024), filler(2 * 1024 * 1024) + csv, 0, false},
      {"missing program", false, "", "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::StandinDir standins;
    if (c.installed) {
      standins.install(
          "tasklist.exe",
          {.standard_output = c.standard_output, .standard_error = c.standard_error, .exit_code = c.exit_code});
    }
    test::ScopedPathPrepend path(standins.path());
    EXPECT_EQ(is_game_running(), c.running);

    const auto runs = standins.runs("tasklist.exe");
    if (!c.installed) {
      EXPECT_TRUE(runs.empty());
      continue;
    }
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, "tasklist.exe");
    EXPECT_EQ(runs[0].arguments,
              (std::vector<std::string>{"/FI", "IMAGENAME eq vesprin-desktop.exe", "/FO", "CSV", "/NH"}));
    EXPECT_EQ(runs[0].stdin_target, "/dev/null");
    EXPECT_TRUE(runs[0].stdout_target.starts_with("pipe:"));
    EXPECT_TRUE(runs[0].stderr_target.starts_with("pipe:"));
    // Two separate pipes, or a name on standard error could pass for output.
    EXPECT_NE(runs[0].stdout_target, runs[0].stderr_target);
  }
}

// Looks at the command without running it.
TEST(RunningGame, CheckCommandHasNoConsoleFlagAndInheritsTheRest) {
  const auto command = running_game_check_command();
  ASSERT_TRUE(command) << command.error().message;
  EXPECT_FALSE(command->no_console_window);
  EXPECT_FALSE(command->working_directory);
  EXPECT_TRUE(command->environment_changes.empty());
}

}  // namespace
}  // namespace vesprin::game
