// The machine's identifier under Windows: the registry's MachineGuid, which
// Windows (and Wine, when it makes its prefix) writes as a GUID, the value
// the system's own reg.exe shows.
#include <gtest/gtest.h>

#include <regex>

#include "platform/machine_id.hpp"
#include "platform/process.hpp"

namespace vesprin::platform {
namespace {

TEST(MachineIdWin32, IsTheMachineGuid) {
  const auto id = machine_id();
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}"))) << *id;

  const auto reg = system_program("reg.exe");
  ASSERT_TRUE(reg) << reg.error().message;
  ProcessCommand query;
  query.program = *reg;
  query.arguments = {"query", "HKLM\\SOFTWARE\\Microsoft\\Cryptography", "/v", "MachineGuid"};
  query.standard_input = Stdio::null;
  query.standard_output = Stdio::pipe;
  query.standard_error = Stdio::pipe;
  const auto shown = run_to_completion(query, std::chrono::seconds(60));
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_NE(shown->standard_output.find("MachineGuid"), std::string::npos) << shown->standard_output;
  EXPECT_NE(shown->standard_output.find(*id), std::string::npos) << shown->standard_output;
}

}  // namespace
}  // namespace vesprin::platform
