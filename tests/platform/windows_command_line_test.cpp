#include "platform/windows_command_line.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vesprin::platform {
namespace {

// The splitting that the Microsoft C runtime (2008 and later) and
// CommandLineToArgvW apply, as documented: the program name ends at the
// first space or tab outside quotes, quotes only group and backslashes are
// plain; in the arguments, 2n backslashes before a quote give n backslashes
// and the quote toggles quoting, 2n+1 give n backslashes and a literal
// quote, backslashes before anything else are literal, and "" inside
// quotes gives a literal quote.
std::vector<std::string> split_command_line(const std::string& line) {
  std::vector<std::string> result;
  std::size_t i = 0;
  const std::size_t n = line.size();
  std::string program;
  bool quoted = false;
  while (i < n) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      break;
    } else {
      program.push_back(c);
    }
    ++i;
  }
  result.push_back(program);

  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string argument;
    quoted = false;
    while (i < n) {
      const char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t count = 0;
        while (i < n && line[i] == '\\') {
          ++count;
          ++i;
        }
        if (i < n && line[i] == '"') {
          argument.append(count / 2, '\\');
          if (count % 2 == 1) {
            argument.push_back('"');
            ++i;
          }
        } else {
          argument.append(count, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          argument.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      argument.push_back(c);
      ++i;
    }
    result.push_back(argument);
  }
  return result;
}

TEST(WindowsCommandLine, QuotesAsTheRuntimeExpects) {
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"tasklist.exe",
       {"/FI", "IMAGENAME eq vesprin-desktop.exe", "/FO", "CSV", "/NH"},
       R"(tasklist.exe /FI "IMAGENAME eq vesprin-desktop.exe" /FO CSV /NH)"},
      {R"(C:\Program Files\Vesprin\game.exe)", {}, R"("C:\Program Files\Vesprin\game.exe")"},
      {"x", {""}, R"(x "")"},
      {"x", {R"(C:\dir\)", R"(a\\b)"}, R"(x C:\dir\ a\\b)"},
      {"x", {R"(C:\my dir\)"}, R"(x "C:\my dir\\")"},
      {"x", {R"(say "hi")"}, R"(x "say \"hi\"")"},
      {"x", {R"(\")"}, R"(x "\\\"")"},
      {"x", {R"(a\\"b)"}, R"(x "a\\\\\"b")"},
      {"x", {"a\tb", "a\nb", "a\vb"}, "x \"a\tb\" \"a\nb\" \"a\vb\""},
      {"powershell.exe",
       {"Start-Process", R"("C:\Temp\.tmpAb12Cd.exe")", "-ArgumentList", "/P, /R"},
       R"(powershell.exe Start-Process "\"C:\Temp\.tmpAb12Cd.exe\"" -ArgumentList "/P, /R")"},
      {"powershell.exe", {R"("""C:\Temp\.tmpAb12Cd.msi""")"}, R"(powershell.exe "\"\"\"C:\Temp\.tmpAb12Cd.msi\"\"\"")"},
      {"x", {"ñandú", "€"}, "x ñandú €"},
  };
  for (const auto& c : cases) {
    const auto line = windows_command_line(c.program, c.arguments);
    ASSERT_TRUE(line) << c.line;
    EXPECT_EQ(*line, c.line);
    std::vector<std::string> expected{c.program};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(split_command_line(*line), expected) << *line;
  }
}

// The interpreter drops the outer quotes of what follows /C: each argument
// there is quoted on its own and the whole rest once more.
TEST(WindowsCommandLine, CommandInterpreterGetsTheRestAsOneQuotedCommand) {
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"cmd.exe",
       {"/D", "/C", R"(C:\Games\Vesprin Accord\start.cmd)"},
       R"(cmd.exe /D /C ""C:\Games\Vesprin Accord\start.cmd"")"},
      {"cmd.exe",
       {"/D", "/C", R"(C:\Program Files (x86)\Vesprin\start.cmd)"},
       R"(cmd.exe /D /C ""C:\Program Files (x86)\Vesprin\start.cmd"")"},
      {"cmd.exe", {"/D", "/C", R"(C:\Smith&Sons\start.bat)"}, R"(cmd.exe /D /C ""C:\Smith&Sons\start.bat"")"},
      {"cmd.exe", {"/D", "/C", R"(C:\a^b@c|d<e>f\start.cmd)"}, R"(cmd.exe /D /C ""C:\a^b@c|d<e>f\start.cmd"")"},
      {"cmd.exe", {"/D", "/C", R"(C:\games\start.cmd)"}, R"(cmd.exe /D /C ""C:\games\start.cmd"")"},
      {"cmd.exe", {"/D", "/C", "C:\\juegos\\ñandú\\start.cmd"}, "cmd.exe /D /C \"\"C:\\juegos\\ñandú\\start.cmd\"\""},
      // Names, paths and switches in any case; /K and /R take the rest too.
      {R"(C:\Windows\System32\CMD.EXE)", {"/d", "/c", "x.cmd"}, R"(C:\Windows\System32\CMD.EXE /d /c ""x.cmd"")"},
      {"cmd", {"/K", "x y.cmd"}, R"(cmd /K ""x y.cmd"")"},
      {"cmd.exe", {"/R", "x.cmd"}, R"(cmd.exe /R ""x.cmd"")"},
      // Later arguments become quoted words of the same command.
      {"cmd.exe", {"/C", "x.cmd", "a b", ""}, R"(cmd.exe /C ""x.cmd" "a b" """)"},
      // No command: the ordinary quoting.
      {"cmd.exe", {"/D"}, "cmd.exe /D"},
      {"cmd.exe", {"/D", "/C"}, "cmd.exe /D /C"},
      {"cmd.exe", {"/D", "/Q", "a b"}, R"(cmd.exe /D /Q "a b")"},
      // Other programs, even with a /C argument, are quoted as usual.
      {"mycmd.exe", {"/C", "a b"}, R"(mycmd.exe /C "a b")"},
      {R"(C:\cmd.exe\tool.exe)", {"/C", "a b"}, R"(C:\cmd.exe\tool.exe /C "a b")"},
  };
  for (const auto& c : cases) {
    const auto line = windows_command_line(c.program, c.arguments);
    ASSERT_TRUE(line) << c.line;
    EXPECT_EQ(*line, c.line);
  }
}

TEST(WindowsCommandLine, CommandInterpreterArgumentWithAQuoteCannotBeWritten) {
  EXPECT_FALSE(windows_command_line("cmd.exe", std::vector<std::string>{"/D", "/C", R"(C:\a"b.cmd)"}));
  EXPECT_FALSE(windows_command_line("cmd.exe", std::vector<std::string>{"/C", "x.cmd", R"(say "hi")"}));
  // Before the switch, a quote is escaped as for any program.
  EXPECT_TRUE(windows_command_line("cmd.exe", std::vector<std::string>{R"(/"x)", "/C", "x.cmd"}));
}

TEST(WindowsCommandLine, ProgramWithAQuoteCannotBeWritten) { EXPECT_FALSE(windows_command_line(R"(C:\a"b.exe)", {})); }

TEST(WindowsCommandLine, RandomArgumentsSurviveTheRoundTrip) {
  // Arguments built mostly from the characters that matter to the quoting.
  const std::string alphabet = "ab \t\\\\\\\"\"\n\v/:é";
  std::mt19937 random(1815);
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> arguments(random() % 5);
    for (auto& argument : arguments) {
      const std::size_t length = random() % 9;
      for (std::size_t i = 0; i < length; ++i) argument.push_back(alphabet[random() % alphabet.size()]);
    }
    const std::string program = round % 2 == 0 ? "prog.exe" : R"(C:\Program Files\prog.exe)";
    const auto line = windows_command_line(program, arguments);
    ASSERT_TRUE(line);
    std::vector<std::string> expected{program};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(split_command_line(*line), expected) << *line;
  }
}

}  // namespace
}  // namespace vesprin::platform
