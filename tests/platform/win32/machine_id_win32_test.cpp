// The machine's identifier under Windows: the registry's MachineGuid, which
// Windows (and Wine, when it makes its prefix) writes as a GUID.
#include <gtest/gtest.h>

#include <regex>

#include "platform/machine_id.hpp"

namespace vesprin::platform {
namespace {

TEST(MachineIdWin32, IsTheMachineGuid) {
  const auto id = machine_id();
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}"))) << *id;
}

}  // namespace
}  // namespace vesprin::platform
