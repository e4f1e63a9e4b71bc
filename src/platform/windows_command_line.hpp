// The one-string command line that Windows hands a new process: a program
// and its arguments written so that the Microsoft C runtime and
// CommandLineToArgvW split it back into exactly those arguments.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vesprin::platform {

// One argument as it stands in a command line: unchanged when it needs no
// quotes; otherwise in double quotes, with every double quote escaped by a
// backslash and the backslashes before a quote (or before the closing one)
// doubled. Quotes are needed for an empty argument and for one holding a
// space, tab, line feed, vertical tab or double quote.
[[nodiscard]] std::string quote_windows_argument(std::string_view argument);

// The program followed by the arguments, separated by single spaces. The
// program name is read by different rules (no backslash escapes; quotes
// only group), so it is quoted as a whole when it needs quotes, and a
// program name holding a double quote cannot be written at all: that fails.
//
// The command interpreter (a program named cmd or cmd.exe) reads what
// follows its "/C" (or "/K", "/R") switch by its own rules: it drops the
// first and the last double quote of that rest whenever the rest is not a
// single quoted name free of & < > ( ) @ ^ |. The arguments after the switch
// are therefore each put in double quotes and the whole rest in one more
// pair, so that "C:\Program Files (x86)\x.cmd" or "C:\Smith & Sons\x.cmd"
// reaches the interpreter as one quoted name:
//   cmd.exe /D /C ""C:\Smith & Sons\x.cmd""
// Such an argument holding a double quote cannot be written: that fails.
[[nodiscard]] Expected<std::string> windows_command_line(std::string_view program,
                                                         std::span<const std::string> arguments);

}  // namespace vesprin::platform
