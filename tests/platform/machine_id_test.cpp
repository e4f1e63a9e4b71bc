// The machine's identifier: the text around it, and the system's own.
#include "platform/machine_id.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesprin::platform {
namespace {

TEST(MachineId, IsTheTextWithoutTheBlanksAroundIt) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"3d1219c7c4c5404aaa1f6d2a48adfda4\n", "3d1219c7c4c5404aaa1f6d2a48adfda4"},
      {" \t{B1A2C3D4-0000-1111-2222-333344445555}\r\n", "{B1A2C3D4-0000-1111-2222-333344445555}"},
      {"a b", "a b"},
      {"", "error: the machine's identifier is empty"},
      {" \n\r\t", "error: the machine's identifier is empty"},
      {"uninitialized\n", "error: the machine's identifier is not set yet"},
  };
  for (const Case& c : cases) {
    const auto id = machine_id_from_text(c.text);
    EXPECT_EQ(id ? *id : "error: " + id.error().message, c.expected) << c.text;
  }
}

// Every machine the tests run on has one, and reading it changes nothing.
TEST(MachineId, SystemHasOne) {
  const auto id = machine_id();
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_FALSE(id->empty());
  EXPECT_EQ(machine_id().value_or(""), *id);
}

}  // namespace
}  // namespace vesprin::platform
