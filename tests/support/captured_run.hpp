// Runs a program to its end the way tests run a tool: the arguments reach it
// unchanged (no shell), `input` is its whole standard input, and its
// standard output and error are captured.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "platform/process.hpp"

namespace vesprin::test {

// The program's environment is the test's, with `environment_changes`
// applied in order (a value sets the variable, nothing removes it). An
// error only when the program can't be run at all; a non-zero exit code is
// in the output.
[[nodiscard]] Expected<platform::ProcessOutput> run_captured(
    const std::string& program, const std::vector<std::string>& arguments, const std::string& input = {},
    std::vector<std::pair<std::string, std::optional<std::string>>> environment_changes = {});

}  // namespace vesprin::test
